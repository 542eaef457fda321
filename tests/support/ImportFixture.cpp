/*
 * Each test first resets the process-wide state, then gets a fresh network whose configuration is
 * read from a minimal parameters file in its temporary folder. Tests write their shape files and
 * tables into that folder and import them by base name, getting back the console text of the
 * import.
 */
#include "support/ImportFixture.h"

#include "support/Globals.h"

namespace fixture {

namespace {

std::string minimalConfiguration(const TempDir& dir) {
    return writeTextFile(dir.path("minimal.ini"), "[PARAMETERS]\n[END-PARAMETERS]\n");
}

}  // namespace

NetworkImport::NetworkImport(const TempDir& dir) : config(minimalConfiguration(dir).c_str()) {}

std::string NetworkImport::import(const InputFiles& files, bool navteqMode, bool quenalMode) {
    testing::internal::CaptureStdout();
    network.openInput(files.roads, files.routing, files.restriction, files.connection, fields, &config);
    network.importRoads(true, navteqMode, quenalMode);
    return testing::internal::GetCapturedStdout();
}

void ImportTest::SetUp() {
    // The globals are reset before the network is built, so its constructor and configuration
    // reading start from the initial values.
    resetAllGlobals();
    input = std::make_unique<NetworkImport>(dir);
}

std::string ImportTest::roads(const std::string& name, const std::vector<Shape>& shapes,
                              const std::vector<Field>& columns, const std::vector<Row>& rows) {
    writeArcs(dir.path(name), shapes);
    return table(name, columns, rows);
}

std::string ImportTest::table(const std::string& name, const std::vector<Field>& columns, const std::vector<Row>& rows) {
    writeTable(dir.path(name), columns, rows);
    return dir.path(name);
}

}  // namespace fixture
