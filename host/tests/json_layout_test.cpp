#include "json_layout.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nolt {
namespace {

std::string laid_out(const std::string& text, int depth) {
    std::string out;
    EXPECT_TRUE(lay_out_json(text, depth, out)) << text;
    return out;
}

// The expected layouts are what JSON.stringify(JSON.parse(text), null, 2) gives, at nesting 0 and
// (with four more spaces after each line break) at nesting 2, where the export puts each document.
TEST(JsonLayout, LaysOutAsJsonStringifyDoes) {
    // A raw line separator and a raw DEL stay raw, as JSON.stringify leaves them.
    const std::string odd = "\"\xf0\x9f\x98\x80\xe2\x80\xa8\x7f\"";
    struct Case {
        std::string text, flat, nested;
    };
    const Case cases[] = {
        {R"JSON({"a":1,"b":[1,2,{"c":null}],"d":{},"e":[],"f":"x\"y\\z\n\u001f\t"})JSON", R"JSON({
  "a": 1,
  "b": [
    1,
    2,
    {
      "c": null
    }
  ],
  "d": {},
  "e": [],
  "f": "x\"y\\z\n\u001f\t"
})JSON",
         R"JSON({
      "a": 1,
      "b": [
        1,
        2,
        {
          "c": null
        }
      ],
      "d": {},
      "e": [],
      "f": "x\"y\\z\n\u001f\t"
    })JSON"},
        {"[0,-1,0.1,1.5,123456789012345680000,1e+21,1.7976931348623157e+308,5e-324,0.000001,1e-7,-2.5e-8,true,false]",
         "[\n  0,\n  -1,\n  0.1,\n  1.5,\n  123456789012345680000,\n  1e+21,\n  1.7976931348623157e+308,\n  5e-324,\n  0.000001,\n"
         "  1e-7,\n  -2.5e-8,\n  true,\n  false\n]",
         "[\n      0,\n      -1,\n      0.1,\n      1.5,\n      123456789012345680000,\n      1e+21,\n"
         "      1.7976931348623157e+308,\n      5e-324,\n      0.000001,\n      1e-7,\n      -2.5e-8,\n      true,\n"
         "      false\n    ]"},
        {R"JSON({"2":1,"10":2,"中文":)JSON" + odd + R"JSON(,"x":{"y":[[]]}})JSON",
         "{\n  \"2\": 1,\n  \"10\": 2,\n  \"中文\": " + odd + ",\n  \"x\": {\n    \"y\": [\n      []\n    ]\n  }\n}",
         "{\n      \"2\": 1,\n      \"10\": 2,\n      \"中文\": " + odd +
             ",\n      \"x\": {\n        \"y\": [\n          []\n        ]\n      }\n    }"},
        {R"JSON("abc")JSON", R"JSON("abc")JSON", R"JSON("abc")JSON"},
        {"null", "null", "null"},
        {"42", "42", "42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(laid_out(c.text, 0), c.flat);
        EXPECT_EQ(laid_out(c.text, 2), c.nested);
    }
}

// Texts JSON.stringify would have written otherwise (or that are no JSON at all) are refused, so
// the page lays them out itself.
TEST(JsonLayout, RefusesWhatJsonStringifyWouldWriteOtherwise) {
    const std::string texts[] = {
        R"JSON({"a": 1})JSON",     R"JSON({"a":1,"a":2})JSON", R"JSON({"x":1,"2":1})JSON", R"JSON({"10":1,"2":1})JSON",
        "[1.0]",                   "[1E5]",                     "[-0]",                     "[1e400]",
        R"JSON(["\/"])JSON",       R"JSON(["\u0041"])JSON",     R"JSON(["\u001F"])JSON",    R"JSON(["\ud83d\ude00"])JSON",
        "[\"\n\"]",                "[01]",                      "[.5]",                     "[+1]",
        "[1e+021]",                R"JSON({"a":1}x)JSON",       "[1,]",                     "",
        " 1",                      "[\"\xff\"]",                "[\"\xed\xa0\x80\"]",       "[\"\xc0\xaf\"]",
        "{\"a\":1",                "[\"abc",                    "tru",                      "{\"a\"1}",
    };
    for (const auto& text : texts) {
        std::string out;
        EXPECT_FALSE(lay_out_json(text, 0, out)) << text;
    }
}

// Repeated keys are found in large objects too, and the layout reads back as the same value.
TEST(JsonLayout, LargeObjectsAndLongLists) {
    nlohmann::json object = nlohmann::json::object();
    for (int i = 0; i < 40; ++i) object["k" + std::to_string(i)] = {{"n", i}, {"t", "第" + std::to_string(i)}};
    std::string text = object.dump();
    std::string out;
    ASSERT_TRUE(lay_out_json(text, 1, out));
    EXPECT_EQ(nlohmann::json::parse(out), object);
    std::string repeated = text.substr(0, text.size() - 1) + R"JSON(,"k7":1})JSON";
    out.clear();
    EXPECT_FALSE(lay_out_json(repeated, 0, out));

    // What is gathered goes out in pieces; all of them together are the layout.
    std::string list = "[";
    for (int i = 0; i < 200000; ++i) list += (i ? "," : "") + std::to_string(i);
    list += "]";
    std::string whole;
    ASSERT_TRUE(lay_out_json(list, 0, whole));
    std::string pieces, rest;
    int flushes = 0;
    ASSERT_TRUE(lay_out_json(list, 0, rest, [&](std::string& gathered) {
        ++flushes;
        pieces += gathered;
        gathered.clear();
        return true;
    }));
    EXPECT_GT(flushes, 0);
    EXPECT_EQ(pieces + rest, whole);
}

}  // namespace
}  // namespace nolt
