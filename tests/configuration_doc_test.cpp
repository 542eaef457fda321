// The configuration reference (docs/configuration.md) lists exactly the keys
// that the configuration reader accepts. The keys of the document are the
// back-quoted words in the first cell of the table rows under a heading
// that names a section, such as "## `[PARAMETERS]`" or
// "### Address keys of `[DATA]` and `[ROUTING]`"; the reader's keys are
// those of ConfigReader::acceptedKeys, which its section readers look keys
// up in.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/Config.h"
#include "support/OutputReader.h"

namespace {

const std::string documentPath = std::string(WAYFORGE_SOURCE_DIR) + "/docs/configuration.md";

std::vector<std::string> backQuoted(const std::string& text) {
    std::vector<std::string> words;
    const std::regex word("`([^`]+)`");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back((*it)[1].str());
    return words;
}

bool isSectionName(const std::string& word) { return word.size() > 2 && word.front() == '[' && word.back() == ']'; }

// "[SECTION] KEY" for every key row of the document.
std::set<std::string> documentedKeys(const std::string& markdown) {
    std::set<std::string> keys;
    std::vector<std::string> sections;  // of the last heading
    std::istringstream in(markdown);
    std::string line;
    bool inCodeBlock = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) inCodeBlock = !inCodeBlock;
        if (inCodeBlock) continue;
        if (line.rfind("#", 0) == 0) {
            sections.clear();
            for (const std::string& word : backQuoted(line)) {
                if (isSectionName(word)) sections.push_back(word);
            }
            continue;
        }
        if (sections.empty() || line.rfind("|", 0) != 0) continue;
        const size_t cellEnd = line.find('|', 1);
        const std::string firstCell = line.substr(1, cellEnd == std::string::npos ? std::string::npos : cellEnd - 1);
        for (const std::string& key : backQuoted(firstCell)) {
            for (const std::string& section : sections) keys.insert(section + " " + key);
        }
    }
    return keys;
}

std::set<std::string> readerKeys() {
    std::set<std::string> keys;
    for (const ConfigKey& key : ConfigReader::acceptedKeys()) keys.insert(std::string(key.section) + " " + key.key);
    return keys;
}

std::vector<std::string> missingFrom(const std::set<std::string>& wanted, const std::set<std::string>& present) {
    std::vector<std::string> missing;
    for (const std::string& key : wanted) {
        if (!present.count(key)) missing.push_back(key);
    }
    return missing;
}

TEST(ConfigurationReference, ListsExactlyTheKeysTheReaderAccepts) {
    const std::set<std::string> documented = documentedKeys(fixture::readTextFile(documentPath));
    const std::set<std::string> accepted = readerKeys();
    ASSERT_FALSE(accepted.empty());
    EXPECT_EQ(missingFrom(accepted, documented), std::vector<std::string>{})
        << "keys the reader accepts that " << documentPath << " does not list";
    EXPECT_EQ(missingFrom(documented, accepted), std::vector<std::string>{})
        << "keys " << documentPath << " lists that the reader does not accept";
}

// The parser finds keys only where the document's tables put them, so that
// a key table under the wrong heading, or a key only in the prose, counts
// as missing.
TEST(ConfigurationReference, KeysAreTakenFromTheTablesOfSectionHeadings) {
    const std::string markdown =
        "## `[PARAMETERS]`\n"
        "The key `GENERATESPEED` in prose does not count.\n"
        "| key | sets |\n"
        "|---|---|\n"
        "| `ENUMERATE` | the `TOLERANCE` of a later cell does not count |\n"
        "### Keys of `[DATA]` and `[ROUTING]`\n"
        "| `LEFTCITY`, `RIGHTCITY` | both |\n"
        "```\n"
        "| `INCODE` | a code block is not a table |\n"
        "```\n"
        "## Value rules\n"
        "| `ONEWAY` | a value table outside the key sections |\n";
    EXPECT_EQ(documentedKeys(markdown),
              (std::set<std::string>{"[PARAMETERS] ENUMERATE", "[DATA] LEFTCITY", "[DATA] RIGHTCITY",
                                     "[ROUTING] LEFTCITY", "[ROUTING] RIGHTCITY"}));
}

}  // namespace
