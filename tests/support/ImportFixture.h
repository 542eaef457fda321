#pragma once
// One network with its configuration, fed through the input opening and
// the road import the way the driver does it, for tests that build their
// input files with ShapeFixture.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/merge.h"
#include "support/ShapeFixture.h"

namespace fixture {

// The base names of one input file and its tables; empty = not used.
struct InputFiles {
    std::string roads;
    std::string routing;
    std::string restriction;
    std::string connection;
};

class NetworkImport {
public:
    // The configuration is read from a minimal file in dir, so that the
    // routing-class tables hold their defaults; tests set fields and
    // config members directly.
    explicit NetworkImport(const TempDir& dir);

    // openInput and importRoads for one input file; returns what they wrote
    // on the console.
    std::string import(const InputFiles& files, bool navteqMode = false, bool quenalMode = false);
    std::string import(const std::string& roads) { return import(InputFiles{roads, "", "", ""}); }

    FieldNames fields;
    ConfigReader config;
    LineMerge network;
};

// A test with a temporary folder and a network to import into. SetUp puts
// process-wide state back first.
class ImportTest : public testing::Test {
protected:
    void SetUp() override;

    // Writes name.shp, name.shx and name.dbf in the folder; returns the base.
    std::string roads(const std::string& name, const std::vector<Shape>& shapes, const std::vector<Field>& columns,
                      const std::vector<Row>& rows);
    // Writes name.dbf in the folder; returns the base.
    std::string table(const std::string& name, const std::vector<Field>& columns, const std::vector<Row>& rows);

    std::vector<Line*>& lines() { return input->network.lines; }

    TempDir dir;
    std::unique_ptr<NetworkImport> input;
};

}  // namespace fixture
