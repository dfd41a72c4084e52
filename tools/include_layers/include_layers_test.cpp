/*
 * Tests the include checker on the project's own tree, on one-file trees that each try a single
 * include, and on a file mixing several include forms. The small trees are written to a temporary
 * directory and read back through check_include_layers, so file discovery, line counting and the
 * rules are exercised together. The included paths need not exist, since only their text is
 * judged.
 */
#include "tools/include_layers/include_layers.h"

#include <gtest/gtest.h>

#include "src/lib/testing/test_support.h"

namespace kova::tools {
namespace {

namespace fs = std::filesystem;
using kova::testing::TempDir;
using kova::testing::write_file;

// The checked-out tree keeps the layers; a failure names each offending include.
TEST(IncludeLayers, SourceTreeKeepsThem) {
  // KOVA_SOURCE_DIR must name the directory that holds src/. ADD_FAILURE does not stop the test,
  // so one run lists all the problems.
  for (const auto& problem : check_include_layers(KOVA_SOURCE_DIR)) ADD_FAILURE() << describe(problem);
}

struct IncludeCase {
  const char* file;
  const char* include;
  const char* rule;  // the start of the rule it breaks; null when it is allowed
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// IncludeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const IncludeCase& c, std::ostream* os) { *os << c.file << " includes " << c.include; }

class OneInclude : public ::testing::TestWithParam<IncludeCase> {};

TEST_P(OneInclude, IsJudgedByTheLayers) {
  const IncludeCase& c = GetParam();
  TempDir root;
  write_file(root.path() / c.file, std::string("#pragma once\n\n#include \"") + c.include + "\"\n");
  auto problems = check_include_layers(root.path());
  // An allowed include must give no problems; the return skips the checks that read problems[0].
  if (!c.rule) {
    for (const auto& p : problems) ADD_FAILURE() << describe(p);
    return;
  }
  // Must be an ASSERT: going on with an empty list would read past its end.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].file, c.file);
  EXPECT_EQ(problems[0].line, 3);
  EXPECT_EQ(problems[0].include, c.include);
  EXPECT_EQ(problems[0].rule.rfind(c.rule, 0), 0u) << problems[0].rule;
}

// The rows climb from lib to app, pairing allowed includes with refused ones. The testing/ rows
// show that a subfolder counts as its parent folder. The last rows cover paths without a layer:
// src/extras/ is refused both as includer and as included, even from app, which may otherwise
// include anything.
INSTANTIATE_TEST_SUITE_P(
    Rules, OneInclude,
    ::testing::Values(
        IncludeCase{"src/lib/a.h", "src/lib/result.h", nullptr},
        IncludeCase{"src/lib/a.h", "src/framework/app.h", "lib/ is the base"},
        IncludeCase{"src/framework/a.cpp", "src/lib/result.h", nullptr},
        IncludeCase{"src/framework/a.cpp", "src/context/app_config.h", "framework/ holds nothing of this application"},
        IncludeCase{"src/framework/a.cpp", "kova_version.h", "framework/ holds nothing of this application"},
        IncludeCase{"src/framework/testing/fake.cpp", "src/platform/linux/gtk_app.h", "framework/ holds nothing"},
        IncludeCase{"src/context/a.cpp", "ui_assets.h", nullptr},
        IncludeCase{"src/context/a.cpp", "src/config/kova_config.h", "context/ sits on the framework"},
        IncludeCase{"src/config/a.cpp", "src/context/app_config.h", nullptr},
        IncludeCase{"src/config/a.cpp", "src/updater/semver.h", "config/ sits below the modules"},
        IncludeCase{"src/updater/a.cpp", "src/config/kova_config.h", nullptr},
        IncludeCase{"src/updater/a.cpp", "src/sidecar/sidecar_supervisor.h", "a module includes only"},
        IncludeCase{"src/sidecar/testing/f.cpp", "src/app/services.h", "a module includes only"},
        IncludeCase{"src/voice/a.cpp", "src/platform/linux/xtest_typer.h", "a module includes only"},
        IncludeCase{"src/platform/linux/a.h", "src/voice/hotkey.h", nullptr},
        IncludeCase{"src/platform/linux/a.cpp", "src/context/app_config.h", "platform/linux/ holds adapters"},
        IncludeCase{"src/app/a.cpp", "src/platform/linux/gtk_app.h", nullptr},
        IncludeCase{"src/app/a.cpp", "ui_assets.h", nullptr},
        IncludeCase{"src/voice/a.cpp", "../sidecar/clock.h", "a quoted include names its file from the root"},
        IncludeCase{"src/extras/a.cpp", "src/lib/result.h", "src/extras/ is in no layer"},
        IncludeCase{"src/app/a.cpp", "src/extras/b.h", "src/extras/ is in no layer"},
        IncludeCase{"src/a.cpp", "src/lib/result.h", "a file directly in src/ is in no layer"}));

TEST(IncludeLayers, ReadsEveryQuotedIncludeWithItsLine) {
  TempDir root;
  write_file(root.path() / "src/lib/a.cpp",
             "#include \"src/lib/a.h\"\n"
             "#include <src/app/run.h>\n"       // the system's headers are not judged
             "// #include \"src/app/run.h\"\n"  // nor comments
             "  #  include  \"src/app/run.h\"\n"
             "#include \"src/app/services.h\"  // a second one\n");
  // This include would break lib's rule too, so reading .txt files would raise the count to three.
  write_file(root.path() / "src/lib/notes.txt", "#include \"src/app/run.h\"\n");
  auto problems = check_include_layers(root.path());
  ASSERT_EQ(problems.size(), 2u);
  // Compares the whole message, including the refused folder at the end, where the table above
  // checks only how a rule starts.
  EXPECT_EQ(describe(problems[0]),
            "src/lib/a.cpp:4: lib/ is the base: it includes only lib/, not app/ (#include \"src/app/run.h\")");
  EXPECT_EQ(problems[1].line, 5);
  EXPECT_EQ(problems[1].include, "src/app/services.h");
}

}  // namespace
}  // namespace kova::tools
