// The paired-sidecars format: the reader's rules and complaints (with
// positions for file text, without for command arguments) and the two
// writers' exact bytes.
#include <gtest/gtest.h>

#include "src/pairing/paired_sidecars.h"

namespace kova::pairing {
namespace {

// The smallest complete entry: just the required keys and no spaces, so the columns in the
// complaints can be counted by hand.
const std::string kEntry = R"({"id":"a","name":"n","routeType":"relay","endpoint":"wss://e","sidecarDeviceId":"d",)"
                           R"("sidecarContentPubKey":"k","pairedAt":"t"})";
// The same bytes as kEntry, because kEntry's keys already stand in the writer's order and neither
// optional field is present.
const std::string kEntryOut = R"({"id":"a","name":"n","routeType":"relay","endpoint":"wss://e","sidecarDeviceId":"d",)"
                              R"("sidecarContentPubKey":"k","pairedAt":"t"})";

// kEntry with `from` replaced by `to`.
std::string entry_with(const std::string& from, const std::string& to) {
  std::string e = kEntry;
  // Replaces the first match, and `from` must occur in kEntry: if find returned npos, replace
  // would throw std::out_of_range. With "relay" and "lan" it hits the routeType value, the one
  // place that word occurs.
  e.replace(e.find(from), from.size(), to);
  return e;
}

// The text before the entry is 29 characters long, so the entry's opening brace is at column 30.
// The expected columns build on that offset: the value of `id` starts at column 36, that of `name`
// at 47 and that of `routeType` at 63.
std::string file_with(const std::string& entry) { return R"({"activeId":null,"sidecars":[)" + entry + "]}"; }

struct ReadCase {
  // Becomes the last part of the test's name, so it must be unique within its table and use
  // letters, digits and underscores.
  const char* name;
  std::string text;
  std::string expected;  // result form when it reads, else the complaint
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its reports
// instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Folds success and complaint into one string so that one comparison covers both. A file that
// reads is written back in result form, which is how dropped keys, null handling and key order
// show up.
std::string outcome_of(const Result<PairedSidecarsFile>& r) {
  return r.ok() ? paired_sidecars_result_form(*r.value) : r.error;
}

class ReadFileText : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFileText, ReadsOrComplainsWithPosition) {
  EXPECT_EQ(outcome_of(parse_paired_sidecars_text(GetParam().text)), GetParam().expected);
}

const std::string kEmpty = R"({"activeId":null,"sidecars":[]})";

// A scalar of the wrong type is reported at its last character (`null` in columns 36 to 39 gives
// 39), a map or list just before its opening bracket (`{"sidecars":{}}` gives 12, though the brace
// is character 13). A missing field is reported at the object's closing brace, a duplicate at the
// closing quote of the second key. In the nesting case `{"x":` takes five columns, so column 133
// is the 128th bracket; 120 brackets still read. The repeated unknown key `x` passes because
// duplicates count for known fields alone.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadFileText,
    ::testing::Values(
        ReadCase{"only_sidecars", R"({"sidecars":[]})", kEmpty},
        ReadCase{"only_active_id", R"({"activeId":null})", "missing field `sidecars` at line 1 column 17"},
        ReadCase{"one_entry", R"({"activeId":"zz","sidecars":[)" + kEntry + "]}",
                 R"({"activeId":"zz","sidecars":[)" + kEntryOut + "]}"},
        ReadCase{"optional_fields_kept",
                 file_with(entry_with(R"("pairedAt":"t")",
                                      R"("pairedAt":"t","relayUrl":"wss://r","sessionKeyEstablishedAt":"s")")),
                 file_with(R"({"id":"a","name":"n","routeType":"relay","endpoint":"wss://e","relayUrl":"wss://r",)"
                           R"("sidecarDeviceId":"d","sidecarContentPubKey":"k","sessionKeyEstablishedAt":"s",)"
                           R"("pairedAt":"t"})")},
        ReadCase{"relay_url_null_means_none", file_with(entry_with(R"("name":"n")", R"("name":"n","relayUrl":null)")),
                 file_with(kEntryOut)},
        ReadCase{"unknown_keys_skipped",
                 R"({"x":{"deep":[1,2,{"y":null}]},"sidecars":[)" +
                     entry_with(R"("id":"a")", R"("id":"a","extra":[true,false,-1.5e3])") + R"(],"x":"again"})",
                 file_with(kEntryOut)},
        ReadCase{"lan_route", file_with(entry_with("relay", "lan")),
                 "unknown variant `lan`, expected one of `relay`, `tailscale`, `tunnel` at line 1 column 67"},
        ReadCase{"route_case_matters", file_with(entry_with("relay", "Relay")),
                 "unknown variant `Relay`, expected one of `relay`, `tailscale`, `tunnel` at line 1 column 69"},
        ReadCase{"route_not_a_string", file_with(entry_with(R"("relay")", "5")),
                 "invalid type: integer `5`, expected a string at line 1 column 63"},
        ReadCase{"missing_name_and_paired_at_names_name",
                 file_with(R"({"id":"a","routeType":"tunnel","endpoint":"e","sidecarDeviceId":"d",)"
                           R"("sidecarContentPubKey":"k"})"),
                 "missing field `name` at line 1 column 124"},
        ReadCase{"number_for_text", file_with(entry_with(R"("n")", "5")),
                 "invalid type: integer `5`, expected a string at line 1 column 47"},
        ReadCase{"null_for_required_text", file_with(entry_with(R"("a")", "null")),
                 "invalid type: null, expected a string at line 1 column 39"},
        ReadCase{"float_and_bool", R"({"activeId":1.5,"sidecars":[]})",
                 "invalid type: floating point `1.5`, expected a string at line 1 column 15"},
        ReadCase{"bool_active_id", R"({"activeId":true,"sidecars":[]})",
                 "invalid type: boolean `true`, expected a string at line 1 column 16"},
        ReadCase{"list_not_an_array", R"({"sidecars":{}})",
                 "invalid type: map, expected a sequence at line 1 column 12"},
        ReadCase{"entry_not_an_object", R"({"sidecars":[1]})",
                 "invalid type: integer `1`, expected struct PairedSidecar at line 1 column 14"},
        ReadCase{"file_is_an_array", "[]",
                 "invalid type: sequence, expected struct PairedSidecarsFile at line 1 column 0"},
        ReadCase{"file_is_a_string", R"("a\"b")",
                 R"(invalid type: string "a\"b", expected struct PairedSidecarsFile at line 1 column 6)"},
        ReadCase{"duplicate_key", R"({"sidecars":[],"sidecars":[]})", "duplicate field `sidecars` at line 1 column 25"},
        ReadCase{"duplicate_entry_key", file_with(entry_with(R"("id":"a")", R"("id":"a","id":"b")")),
                 "duplicate field `id` at line 1 column 43"},
        ReadCase{"duplicate_unknown_keys_are_fine", R"({"x":1,"x":2,"sidecars":[]})", kEmpty},
        ReadCase{"trailing_white_space", "{\"sidecars\":[]} \n\t\r ", kEmpty},
        ReadCase{"trailing_characters", R"({"sidecars":[]} x)", "trailing characters at line 1 column 17"},
        ReadCase{"empty_text", "", "EOF while parsing a value at line 1 column 0"},
        ReadCase{"truncated", "{\n  \"sidecars\": [\n    {\"id\": \"a",
                 "EOF while parsing a string at line 3 column 13"},
        ReadCase{"truncated_after_bracket", R"({"sidecars":[)", "EOF while parsing a list at line 1 column 13"},
        ReadCase{"trailing_comma", R"({"sidecars":[],})", "trailing comma at line 1 column 16"},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{\"sidecars\":[]}", "expected value at line 1 column 1"},
        ReadCase{"error_on_a_later_line",
                 "{\n  \"activeId\": null,\n  \"sidecars\": [\n    {\n      \"id\": 7\n    }\n  ]\n}",
                 "invalid type: integer `7`, expected a string at line 5 column 13"},
        ReadCase{"nesting_too_deep", R"({"x":)" + std::string(200, '[') + std::string(200, ']') + R"(,"sidecars":[]})",
                 "recursion limit exceeded at line 1 column 133"},
        ReadCase{"nesting_within_limit",
                 R"({"x":)" + std::string(120, '[') + std::string(120, ']') + R"(,"sidecars":[]})", kEmpty},
        ReadCase{"escapes_and_unicode", file_with(entry_with(R"("n")", R"("q\"b\\s\/\n\t\u0001\u00e9\ud83d\ude00中")")),
                 file_with(entry_with(R"("n")", "\"q\\\"b\\\\s/\\n\\t\\u0001\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD\""))},
        ReadCase{"lone_surrogate", file_with(entry_with(R"("n")", R"("\ud800")")),
                 "lone leading surrogate in hex escape at line 1 column 53"},
        ReadCase{"raw_control_character", file_with(entry_with(R"("n")", "\"a\x01\"")),
                 "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 49"},
        ReadCase{"bad_literal", R"({"activeId":nul,"sidecars":[]})", "expected ident at line 1 column 16"},
        ReadCase{"key_not_a_string", R"({sidecars:[]})", "key must be a string at line 1 column 2"}),
    [](const auto& info) { return std::string(info.param.name); });

class ReadArgument : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadArgument, ReadsOrComplainsWithoutPosition) {
  // The text must be well-formed JSON here, since json::parse throws on bad syntax before the
  // reader is called. The table therefore has wrong types and missing fields but no truncated
  // text.
  EXPECT_EQ(outcome_of(paired_sidecars_from_json(nlohmann::json::parse(GetParam().text))), GetParam().expected);
}

// The wording matches the file reader's, minus the position, because a parsed json value no longer
// knows its line and column. In `missing_id` the entry has just `name`, and the complaint names
// `id`, the first required field in order.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadArgument,
    ::testing::Values(
        ReadCase{"only_sidecars", R"({"sidecars":[]})", kEmpty},
        ReadCase{"entry_with_extras", file_with(entry_with(R"("id":"a")", R"("id":"a","x":{"y":1},"relayUrl":null)")),
                 file_with(kEntryOut)},
        ReadCase{"lan_route", file_with(entry_with("relay", "lan")),
                 "unknown variant `lan`, expected one of `relay`, `tailscale`, `tunnel`"},
        ReadCase{"missing_sidecars", R"({"activeId":"x"})", "missing field `sidecars`"},
        ReadCase{"missing_id", file_with(R"({"name":"n"})"), "missing field `id`"},
        ReadCase{"number_for_text", file_with(entry_with(R"("t")", "12")),
                 "invalid type: integer `12`, expected a string"},
        ReadCase{"negative_number", R"({"activeId":-3,"sidecars":[]})",
                 "invalid type: integer `-3`, expected a string"},
        ReadCase{"list_of_strings", R"({"sidecars":["x"]})",
                 R"(invalid type: string "x", expected struct PairedSidecar)"},
        ReadCase{"not_an_object", R"("x")", R"(invalid type: string "x", expected struct PairedSidecarsFile)"},
        ReadCase{"null", "null", "invalid type: null, expected struct PairedSidecarsFile"},
        ReadCase{"sidecars_null", R"({"sidecars":null})", "invalid type: null, expected a sequence"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets both optional fields and puts quotes and a line break in the name, so the writers have
// something to escape. Values go to members by position, so reordering PairedSidecar's members
// could put strings in the wrong ones.
PairedSidecar full_entry() {
  return {"id-1",
          "Desk \"one\"\n",
          PairedSidecarRouteType::Tailscale,
          "100.64.0.1:7",
          std::string("wss://relay"),
          "dev",
          "pub",
          std::string("2026-01-01T00:00:00Z"),
          "2025-12-31T23:59:59Z"};
}

TEST(WritePairedSidecars, EmptyStoreIsExactlyFourLines) {
  // An empty list stays on one line as `[]` even in the indented form, and no line break follows
  // the last brace.
  EXPECT_EQ(paired_sidecars_file_form({}), "{\n  \"activeId\": null,\n  \"sidecars\": []\n}");
  EXPECT_EQ(paired_sidecars_result_form({}), kEmpty);
}

TEST(WritePairedSidecars, FileFormIndentsAndOrdersKeys) {
  PairedSidecarsFile file{std::string("id-1"), {full_entry()}};
  // Two spaces per level, with relayUrl right after endpoint and sessionKeyEstablishedAt right
  // before pairedAt. The comparison is on exact text, so a change of key order or spacing fails
  // here.
  EXPECT_EQ(paired_sidecars_file_form(file),
            "{\n"
            "  \"activeId\": \"id-1\",\n"
            "  \"sidecars\": [\n"
            "    {\n"
            "      \"id\": \"id-1\",\n"
            "      \"name\": \"Desk \\\"one\\\"\\n\",\n"
            "      \"routeType\": \"tailscale\",\n"
            "      \"endpoint\": \"100.64.0.1:7\",\n"
            "      \"relayUrl\": \"wss://relay\",\n"
            "      \"sidecarDeviceId\": \"dev\",\n"
            "      \"sidecarContentPubKey\": \"pub\",\n"
            "      \"sessionKeyEstablishedAt\": \"2026-01-01T00:00:00Z\",\n"
            "      \"pairedAt\": \"2025-12-31T23:59:59Z\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(WritePairedSidecars, OptionalFieldsAreLeftOutNotNull) {
  PairedSidecar e = full_entry();
  e.relay_url.reset();
  e.session_key_established_at.reset();
  e.route_type = PairedSidecarRouteType::Tunnel;
  // The two kinds of absence differ: a missing activeId is written as null, while a missing
  // relayUrl or sessionKeyEstablishedAt gets no key at all.
  EXPECT_EQ(paired_sidecars_result_form({std::nullopt, {e}}),
            R"({"activeId":null,"sidecars":[{"id":"id-1","name":"Desk \"one\"\n","routeType":"tunnel",)"
            R"("endpoint":"100.64.0.1:7","sidecarDeviceId":"dev","sidecarContentPubKey":"pub",)"
            R"("pairedAt":"2025-12-31T23:59:59Z"}]})");
}

TEST(WritePairedSidecars, EscapesControlCharactersAndKeepsUnicodeAndRoundTrips) {
  PairedSidecar e = full_entry();
  // These are real control characters, not backslash text. `\x7f` ends at the slash because a hex
  // escape runs on for as long as hex digits follow.
  e.name = "a\b\f\r\t\x01\x1f\x7f/书房";
  // The same entry twice checks that the round trip keeps entries with equal ids.
  PairedSidecarsFile file{std::nullopt, {e, e}};
  const std::string text = paired_sidecars_file_form(file);
  EXPECT_NE(text.find(R"("name": "a\b\f\r\t\u0001\u001f)"
                      "\x7f/书房\""),
            std::string::npos)
      << text;
  auto back = parse_paired_sidecars_text(text);
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(*back.value, file);
}

}  // namespace
}  // namespace kova::pairing
