/*
 * Scans the source files under src/ line by line and reports the quoted includes that their
 * folder's layer does not allow. Both the including file and the included path are reduced to a
 * folder name, and the includer's layer lists the folders it may reach. The judgement rests on the
 * path text alone: included files are never looked up.
 */
#include "tools/include_layers/include_layers.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>

namespace kova::tools {

namespace fs = std::filesystem;

namespace {

// The modules: each reads the configuration and the context, and none includes another.
const std::vector<std::string> kModules = {"keepalive", "telemetry", "sidecar", "pairing", "notch", "voice", "updater"};
// Headers the build generates; both belong to the application context.
const std::vector<std::string> kGenerated = {"kova_version.h", "ui_assets.h"};

// `rule` is the opening of the message; problem_with ends it with the folder that was refused.
struct Layer {
  std::vector<std::string> may_include;  // empty: anything
  std::string rule;
};

// Three folders lib, framework and context give "lib/, framework/ and context/": only the last one
// is joined with "and".
std::string folders_text(const std::vector<std::string>& folders) {
  std::string text;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) text += i + 1 == folders.size() ? " and " : ", ";
    text += folders[i] + "/";
  }
  return text;
}

// No value means an unknown folder, which differs from app's empty list. A new folder needs an
// entry here, or each quoted include from it or into it is reported.
std::optional<Layer> layer_of(const std::string& folder) {
  if (folder == "app") return Layer{{}, ""};
  if (folder == "lib") return Layer{{"lib"}, "lib/ is the base: it includes only lib/"};
  if (folder == "framework")
    return Layer{{"lib", "framework"},
                 "framework/ holds nothing of this application: it includes only lib/ and framework/"};
  if (folder == "context")
    return Layer{{"lib", "framework", "context"},
                 "context/ sits on the framework: it includes only lib/, framework/ and context/"};
  if (folder == "config")
    return Layer{{"lib", "framework", "context", "config"},
                 "config/ sits below the modules: it includes only lib/, framework/, context/ and config/"};
  if (std::find(kModules.begin(), kModules.end(), folder) != kModules.end()) {
    // Adding the module's own folder lets voice include voice/ while the other modules stay
    // refused.
    std::vector<std::string> allowed = {"lib", "framework", "context", "config", folder};
    return Layer{allowed, "a module includes only " + folders_text(allowed) + "; only app/ puts modules together"};
  }
  // Neither context nor config is in this list, unlike a module's, so adapters cannot read
  // application settings through them.
  if (folder == "platform/linux") {
    std::vector<std::string> allowed = {"lib", "framework", "platform/linux"};
    allowed.insert(allowed.end(), kModules.begin(), kModules.end());
    return Layer{allowed,
                 "platform/linux/ holds adapters without product names or policy: it includes only lib/, "
                 "framework/, platform/linux/ and the modules' interfaces it implements"};
  }
  return std::nullopt;
}

// "src/platform/linux/x.h" -> "platform/linux", "src/voice/testing/y.h" -> "voice"; none outside a folder of src/.
std::optional<std::string> folder_of(const std::string& path) {
  // The platform alternative comes first so that two levels are kept where they exist. The closing
  // slash is required: "src/a.cpp" has no folder, and "src/platform/x.h" gives plain "platform",
  // which has no layer.
  static const std::regex folder(R"(^src/(platform/[^/]+|[^/]+)/)");
  std::smatch m;
  if (!std::regex_search(path, m, folder)) return std::nullopt;
  return m[1].str();
}

std::optional<std::string> problem_with(const std::string& from, const std::string& include) {
  std::optional<Layer> layer = layer_of(from);
  if (!layer) return "src/" + from + "/ is in no layer: give it its place in the include layers";
  std::string to;
  // Generated headers are included by bare name, so they must be matched before the path rule
  // would refuse them. Counting them as context keeps them out of lib and framework.
  if (std::find(kGenerated.begin(), kGenerated.end(), include) != kGenerated.end()) {
    to = "context";
  } else if (auto folder = folder_of(include)) {
    to = *folder;
    // Checked before the allowed list, because app's empty list would otherwise let an unknown
    // folder through.
    if (!layer_of(to)) return "src/" + to + "/ is in no layer: give it its place in the include layers";
  } else {
    return "a quoted include names its file from the root (src/<folder>/...), so that its layer shows";
  }
  const auto& allowed = layer->may_include;
  if (allowed.empty() || std::find(allowed.begin(), allowed.end(), to) != allowed.end()) return std::nullopt;
  return layer->rule + ", not " + to + "/";
}

bool is_source(const fs::path& p) {
  static const std::vector<std::string> kinds = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
  return std::find(kinds.begin(), kinds.end(), p.extension().string()) != kinds.end();
}

}  // namespace

std::string describe(const IncludeProblem& p) {
  return p.file + ":" + std::to_string(p.line) + ": " + p.rule + " (#include \"" + p.include + "\")";
}

std::vector<IncludeProblem> check_include_layers(const fs::path& root) {
  // Only blanks may stand before the #, so lines starting with // do not match, nor do
  // angle-bracket includes. Text after the closing quote is ignored.
  static const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]*)")re");
  std::vector<fs::path> files;
  // Throws a filesystem error if root has no src directory.
  for (const auto& entry : fs::recursive_directory_iterator(root / "src"))
    if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
  // Directory iteration has no fixed order; sorting makes the report repeatable.
  std::sort(files.begin(), files.end());

  std::vector<IncludeProblem> problems;
  for (const auto& file : files) {
    // The generic form uses forward slashes on every platform, as folder_of's pattern expects.
    const std::string relative = fs::relative(file, root).generic_string();
    const std::optional<std::string> from = folder_of(relative);
    std::ifstream in(file);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
      std::smatch m;
      if (!std::regex_search(text, m, quoted)) continue;
      const std::string include = m[1].str();
      // With no source folder there is no layer to consult, so each quoted include in such a file
      // is reported, whatever it names.
      std::optional<std::string> rule =
          from ? problem_with(*from, include) : "a file directly in src/ is in no layer: put it in a folder";
      if (rule) problems.push_back({relative, line, include, *rule});
    }
  }
  return problems;
}

}  // namespace kova::tools
