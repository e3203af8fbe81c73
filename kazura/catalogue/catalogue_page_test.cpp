#include "kazura/catalogue/catalogue_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "kazura/catalogue/catalogue_assets.h"
#include "kazura/catalogue/sha256.h"

namespace catalogue {
namespace {

using json = nlohmann::json;

// The text between the first `open` after `from` and the `close` after it.
std::string between(const std::string& page, const std::string& open, const std::string& close,
                    std::size_t from = 0) {
    const std::size_t start = page.find(open, from);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = page.find(close, start + open.size());
    return end == std::string::npos ? std::string()
                                    : page.substr(start + open.size(), end - start - open.size());
}

// The page's rows' elements joined: the first one's fields, then the rows,
// folders and roots of each in turn.
struct PageData {
    json joined = {
        {   "rows", json::array()},
        {"folders", json::array()},
        {  "roots", json::array()}
    };
    std::vector<json> elements;
    std::vector<std::size_t> ends;  // where each element ends in the page
};

PageData page_data(const std::string& page) {
    static const std::string open = "<script type=\"application/json\" class=\"song-rows\">";
    PageData data;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        at += open.size();
        const std::size_t end = page.find("</script>", at);
        const json element = json::parse(page.substr(at, end - at));
        if (data.ends.empty()) {
            data.joined["fields"] = element.at("fields");
        }
        for (const char* name : {"rows", "folders", "roots"}) {
            for (const json& item : element.at(name)) {
                data.joined[name].push_back(item);
            }
        }
        data.elements.push_back(element);
        data.ends.push_back(end);
    }
    return data;
}

TEST(HtmlText, MarkupAndRejectedCodePoints) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {                  "markup","<img src=x onerror=\"alert('1')\">&",
         "&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt;&amp;"                                                           },
        {       "Japanese as it is",            "さくら ｻｸﾗ 変奏曲",                    "さくら ｻｸﾗ 変奏曲"},
        {        "white space kept",                                  "a\tb\nc",                                          "a\tb\nc"},
        { "C0, DEL and C1 controls",
         std::string("a\x01\x7F\xC2\x85"
         "b",                                                 6),                                                                   "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {                     "NUL",                         std::string("a\0b",                                                 3),                                                  "a\xEF\xBF\xBD"
         "b"},
        {           "noncharacters", "\xEF\xB7\x90\xEF\xBF\xBF\xF0\x9F\xBF\xBE",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"                                                                                 },
        {"bytes that are not UTF-8",             "\x82\xA0\xC0\xAF\xED\xA0\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        { "cut sequence at the end",                                "a\xE3\x81",                        "a\xEF\xBF\xBD\xEF\xBF\xBD"       },
        {     "four-byte character",                         "\xF0\xA0\x80\x8B",                                 "\xF0\xA0\x80\x8B"                                   },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, html_text(c.text));
    }
}

TEST(ScriptJson, NothingCanEndTheScriptElement) {
    const json value = {
        {"title", "</script><script>alert(1)</script><!-- & -->"},
        { "memo",     {"\xC2\x85 and \xEF\xBF\xBF", "さくら"}}
    };
    const std::string text = script_json(value);
    EXPECT_EQ(std::string::npos, text.find_first_of("<>&"));
    EXPECT_EQ(std::string::npos, text.find("\xC2\x85"));
    EXPECT_EQ(std::string::npos, text.find("\xEF\xBF\xBF"));
    EXPECT_NE(std::string::npos, text.find("\\u003c/script\\u003e"));
    EXPECT_NE(std::string::npos, text.find("\\u0085 and \\uffff"));
    // Read back, it is the same value.
    EXPECT_EQ(value, json::parse(text));
}

TEST(ScriptJson, NonUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(
        "[\"a\xEF\xBF\xBD"
        "b\"]",
        script_json(json::array({"a\x82"
                                 "b"})));
}

json song(const std::string& folder, const std::string& name, const std::string& title) {
    return {
        {        "path",              folder + "/" + name},
        {      "folder",                           folder},
        {        "name",                             name},
        {    "dos_name",                             name},
        {        "kind",                                1},
        {   "kind_name",                        "RCP/R36"},
        {       "title",                            title},
        {"title_source",                           "DATA"},
        {        "size",                             1478},
        {        "date",                     "1994/04/03"},
        {  "memo_width",                               28},
        {        "memo", {"                            "}}
    };
}

// Every page carries the script and the style sheet: they are embedded
// without indentation, comments or blank lines, and nothing else lost.
TEST(CatalogueAssets, EmbeddedWithoutIndentationCommentsOrBlankLines) {
    for (const std::string_view asset : {catalogue_script, catalogue_style}) {
        size_t start = 0;
        while (start < asset.size()) {
            const size_t end = std::min(asset.find('\n', start), asset.size());
            const std::string_view line = asset.substr(start, end - start);
            EXPECT_FALSE(line.empty()) << "a blank line at " << start;
            EXPECT_FALSE(line.starts_with(" ")) << line;
            EXPECT_FALSE(line.starts_with("//")) << line;
            start = end + 1;
        }
    }
    EXPECT_EQ(std::string_view::npos, catalogue_style.find("/*"));
    EXPECT_TRUE(catalogue_script.starts_with(
        "'use strict';\nconst fold = (string) =>\nstring\n.normalize('NFKC')\n"));
    // A comment's marks inside a string or a pattern stay.
    EXPECT_NE(std::string_view::npos, catalogue_script.find("/\\/{2,}/g"));
    EXPECT_NE(std::string_view::npos, catalogue_style.find("content: \" \\25B2\";"));
    EXPECT_TRUE(catalogue_script.ends_with("})();\n"));
}

TEST(MakeCataloguePage, PolicyAllowsExactlyTheOwnScriptAndStyle) {
    const std::string page = make_catalogue_page(json::array(), {
                                                                    {"/music", "/music"}
    });
    const std::string policy =
        between(page, "<meta http-equiv=\"Content-Security-Policy\" content=\"", "\">");
    const std::string style = between(page, "<style>", "</style>");
    const std::string script = between(page, "<script>", "</script>");
    EXPECT_EQ(catalogue_style, style);
    EXPECT_EQ(catalogue_script, script);
    EXPECT_EQ("default-src 'none'; script-src " + csp_hash_source(script) + "; style-src " +
                  csp_hash_source(style) + "; base-uri 'none'; form-action 'none'",
              policy);
    // The policy stands before anything it governs.
    EXPECT_LT(page.find("Content-Security-Policy"), page.find("<style>"));
    // No rows: one element all the same, the last, with the fields and the root.
    const PageData data = page_data(page);
    ASSERT_EQ(1u, data.elements.size());
    EXPECT_EQ(json::object({
                  { "fields",                            data.joined["fields"]},
                  {   "rows",                                    json::array()},
                  {"folders",                                    json::array()},
                  {  "roots", json::array({json::array({"/music", "/music"})})},
                  {   "last",                                             true}
    }),
              data.elements[0]);
}

TEST(MakeCataloguePage, PlainTableByFolderAndName) {
    json unread = {
        {  "path",              "/b/BROKEN.MID"},
        {"folder",                         "/b"},
        {  "name",                 "BROKEN.MID"},
        { "error", "not a song of a known kind"}
    };
    json midi = song("/a", "SONG.MID", "x");
    midi["kind"] = 3;
    midi["kind_name"] = "MID/STD/MFF";
    midi.erase("memo");
    midi.erase("memo_width");
    midi["meta_text_01"] = "one";
    midi["meta_text_06"] = "six";
    midi["note_source"] = "DOC";
    midi["note_title"] = "note";
    midi["companions"] = {"SONG.DOC", "SONG.MAG"};
    json memo = song("/a", "MEMO.RCP", "<img src=x onerror=alert(1)>");
    memo["memo"] = {"さくら                      "};
    const json songs = json::array({unread, song("/b", "A.RCP", "later folder"), midi, memo});
    const std::string page = make_catalogue_page(songs, {
                                                            {"/a", "/a"},
                                                            {"/b", "/b"}
    });
    // clang-format off
    const std::string expected =
        "<tr class=\"song\"><td>/a</td><td>MEMO.RCP</td><td>RCP/R36</td>"
        "<td>&lt;img src=x onerror=alert(1)&gt;</td><td>1994/04/03</td><td>1478</td></tr>\n"
        "<tr class=\"song\"><td>/a</td><td>SONG.MID</td><td>MID/STD/MFF</td>"
        "<td>x</td><td>1994/04/03</td><td>1478</td></tr>\n"
        "<tr class=\"song\"><td>/b</td><td>A.RCP</td><td>RCP/R36</td>"
        "<td>later folder</td><td>1994/04/03</td><td>1478</td></tr>\n"
        "<tr class=\"song\"><td>/b</td><td>BROKEN.MID</td><td>not read</td>"
        "<td>not a song of a known kind</td><td></td><td></td></tr>\n";
    // clang-format on
    EXPECT_EQ(expected, between(page, "<tbody id=\"plain-rows\" lang=\"ja\">\n", "</tbody>"));
    EXPECT_NE(std::string::npos, page.find("<p id=\"plain-count\" class=\"count\">4 songs</p>"));
    EXPECT_EQ(std::string::npos, page.find("class=\"notice\""));

    // The embedded rows, in the same order, each field where the names say.
    const json data = page_data(page).joined;
    ASSERT_EQ(4u, data["rows"].size());
    const auto field = [&](std::size_t row, const std::string& name) {
        for (std::size_t i = 0; i < data["fields"].size(); ++i) {
            if (data["fields"][i] == name) {
                // A row ends after its last field that has a value.
                return i < data["rows"][row].size() ? data["rows"][row][i] : json(nullptr);
            }
        }
        return json("no such field");
    };
    EXPECT_EQ(memo["title"], field(0, "title"));
    EXPECT_EQ(json({"さくら"}), field(0, "memo"));   // the blanks the box has anyway left out
    EXPECT_EQ(json(nullptr), field(0, "dos_name"));  // the same as the name
    EXPECT_EQ(midi["companions"], field(1, "companions"));
    EXPECT_EQ(json(nullptr), field(1, "memo"));
    EXPECT_EQ(unread["error"], field(3, "error"));
}

TEST(MakeCataloguePage, LargeCollectionKeepsThePlainTableShort) {
    json songs = json::array();
    for (std::size_t i = 0; i <= static_row_limit; ++i) {
        songs.push_back(song("/a", "S" + std::to_string(100000 + i) + ".RCP", "t"));
    }
    const std::string page = make_catalogue_page(songs, {
                                                            {"/a", "/a"}
    });
    const std::string table = between(page, "<tbody id=\"plain-rows\" lang=\"ja\">\n", "</tbody>");
    std::size_t rows = 0;
    for (std::size_t at = table.find("<tr "); at != std::string::npos;
         at = table.find("<tr ", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(static_row_limit, rows);
    EXPECT_NE(
        std::string::npos,
        page.find(
            "<noscript>\n<p id=\"plain-count\" class=\"count\">3001 songs</p>\n"
            "<p class=\"notice\">Without scripts the table shows the first 3000 of 3001 songs.</p>"));
    // The rows in elements of a few thousand, the page's script right after
    // the first, the plain table after the last, which alone says it is.
    const PageData data = page_data(page);
    EXPECT_EQ(static_row_limit + 1, data.joined["rows"].size());
    ASSERT_EQ(3u, data.elements.size());
    EXPECT_EQ(rows_in_first_element, data.elements[0]["rows"].size());
    EXPECT_EQ(rows_per_element, data.elements[1]["rows"].size());
    EXPECT_FALSE(data.elements[0].contains("last"));
    EXPECT_FALSE(data.elements[1].contains("last"));
    EXPECT_EQ(true, data.elements[2]["last"]);
    EXPECT_EQ(data.ends[0] + std::string("</script>\n").size(), page.find("<script>"));
    EXPECT_LT(data.ends[2], page.find("<noscript>"));
}

// The page goes out as its rows come: each folder once, by its root and its
// place below it, and a sink's error ends the writing.
TEST(CataloguePage, StreamsRowsWithFoldersBelowTheirRoots) {
    std::vector<std::string> pieces;
    CataloguePage writer(
        {
            {"songs", "/home/ann/songs"},
            {  "/x/",              "/x"}
    },
        [&](std::string_view bytes) {
            pieces.emplace_back(bytes);
            return 0;
        });
    // The first element ends with TOP.RCP: the two after it stand in the
    // second, with the folders and the root they are the first to name.
    for (std::size_t i = 0; i + 1 < rows_in_first_element; ++i) {
        json row = song("songs/pc98/さくら", "S" + std::to_string(1000 + i) + ".RCP",
                        std::string(200, 'x'));
        row["left_out"] = i >= 200;
        writer.add(row);
    }
    writer.add(song("songs", "TOP.RCP", "t"));
    writer.add(song("/x", "X.RCP", "t"));
    writer.add(song("/y/z", "Y.RCP", "t"));
    ASSERT_FALSE(pieces.empty());  // written before the end
    EXPECT_EQ(0, writer.finish());
    std::string page;
    for (const std::string& piece : pieces) {
        page += piece;
    }
    const PageData elements = page_data(page);
    ASSERT_EQ(2u, elements.elements.size());
    const json folders = {
        {0, "pc98/さくら"},
        {0,               ""},
        {1,               ""},
        {2,               ""}
    };
    const json roots = json::array({json::array({"songs", "/home/ann/songs"}),
                                    json::array({"/x/", "/x"}), json::array({"/y/z", "/y/z"})});
    EXPECT_EQ(json::array({folders[0], folders[1]}), elements.elements[0]["folders"]);
    EXPECT_EQ(json::array({folders[2], folders[3]}), elements.elements[1]["folders"]);
    EXPECT_EQ(json::array({roots[0], roots[1]}), elements.elements[0]["roots"]);
    EXPECT_EQ(json::array({roots[2]}), elements.elements[1]["roots"]);
    const json& data = elements.joined;
    ASSERT_EQ(rows_in_first_element + 2, data["rows"].size());
    const auto at = [&](const std::string& name) {
        std::size_t index = 0;
        while (index < data["fields"].size() && data["fields"][index] != name) {
            ++index;
        }
        return index;
    };
    const std::size_t folder = at("folder");
    EXPECT_EQ(json::array({0, 1, 2, 3}),
              json::array({data["rows"][0][folder], data["rows"][299][folder],
                           data["rows"][300][folder], data["rows"][301][folder]}));
    // The path is the folder's and the name: it stands only where it is not.
    EXPECT_EQ(json(nullptr), data["rows"][0][at("path")]);
    const std::size_t left_out = at("left_out");
    ASSERT_LT(left_out, data["fields"].size());
    EXPECT_EQ(false, data["rows"][199][left_out]);
    EXPECT_EQ(true, data["rows"][200][left_out]);
    // Relative to the root, with several roots the root shown too.
    EXPECT_NE(std::string::npos, page.find("<td>songs/pc98/さくら</td><td>S1000.RCP</td>"));

    int calls = 0;
    CataloguePage failing(
        {
            {"/a", "/a"}
    },
        [&](std::string_view) { return ++calls == 1 ? 0 : ENOSPC; });
    for (int i = 0; i < 400; ++i) {
        failing.add(song("/a", "S.RCP", std::string(200, 'x')));
    }
    EXPECT_EQ(ENOSPC, failing.finish());
    EXPECT_EQ(2, calls);
}

// Rows made ready on several threads at once and added in order give the
// page that one thread gives, byte for byte, across the rows' elements.
TEST(CataloguePage, RowsPreparedOnManyThreadsGiveTheSamePage) {
    json songs = json::array();
    for (std::size_t i = 0; i < rows_in_first_element + rows_per_element + 7; ++i) {
        songs.push_back(song("/a/" + std::to_string(100 + i / 60),
                             "S" + std::to_string(1000 + i) + ".RCP", "t" + std::to_string(i)));
    }
    const std::vector<CatalogueRoot> roots = {
        {"/a", "/a"}
    };
    std::string page;
    CataloguePage writer(roots, [&page](std::string_view bytes) {
        page += bytes;
        return 0;
    });
    std::vector<CataloguePage::PreparedRow> prepared(songs.size());
    std::vector<std::thread> threads;
    constexpr std::size_t thread_count = 4;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < songs.size(); i += thread_count) {
                prepared[i] = writer.prepare(songs[i]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const CataloguePage::PreparedRow& row : prepared) {
        writer.add(row);
    }
    ASSERT_EQ(0, writer.finish());
    EXPECT_EQ(make_catalogue_page(songs, roots), page);
    EXPECT_EQ(3u, page_data(page).elements.size());
}

}  // namespace
}  // namespace catalogue
