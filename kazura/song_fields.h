// The fields of a song as kazura gives them: one list that show --json,
// --tsv and --csv, find and the catalogue page all take their fields from,
// so that a field added here appears in each of them, and a field not
// added here cannot be given by song_json at all.
#ifndef KZR_KAZURA_SONG_FIELDS_H
#define KZR_KAZURA_SONG_FIELDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace kazura {

enum class SongField : std::uint8_t {
    Path,
    Name,
    Error,
    Folder,
    FolderError,
    DosName,
    Kind,
    KindName,
    KindRemark,
    Title,
    TitleSource,
    DataTitle,
    MetaText01,
    MetaText03,
    MetaText06,
    Size,
    Date,
    MemoWidth,
    Memo,
    NoteSource,
    NoteTitle,
    Companions,
    Archive,
    Member,
    Method,
};
inline constexpr std::size_t song_field_count = static_cast<std::size_t>(SongField::Method) + 1;

// How a field's JSON value is a text of its own: a string as it is, a
// number in decimal, a list of lines one to a line (LF between), a list of
// names with a blank between.
enum class FieldForm : std::uint8_t { Text, Number, Lines, Words };

struct SongFieldRow {
    SongField field;
    const char* key;    // the JSON key, the header of a TSV or CSV column
    const char* title;  // "In-data title", where a person reads it
    FieldForm form;
    // A text that may not hold its bytes exactly: `key`_bytes beside it
    // holds them in base64 (a list of them for lines), in JSON only.
    bool has_bytes;
};

// clang-format off
inline constexpr std::array<SongFieldRow, song_field_count> song_fields = {{
    {SongField::Path,        "path",         "Path",          FieldForm::Text,   true},
    {SongField::Name,        "name",         "File",          FieldForm::Text,   true},
    {SongField::Error,       "error",        "Not read",      FieldForm::Text,   false},
    {SongField::Folder,      "folder",       "Folder",        FieldForm::Text,   true},
    {SongField::FolderError, "folder_error", "Folder error",  FieldForm::Text,   false},
    {SongField::DosName,     "dos_name",     "DOS name",      FieldForm::Text,   true},
    {SongField::Kind,        "kind",         "Kind number",   FieldForm::Number, false},
    {SongField::KindName,    "kind_name",    "Kind",          FieldForm::Text,   false},
    {SongField::KindRemark,  "kind_remark",  "Kind remark",   FieldForm::Text,   true},
    {SongField::Title,       "title",        "Title",         FieldForm::Text,   true},
    {SongField::TitleSource, "title_source", "Source",        FieldForm::Text,   false},
    {SongField::DataTitle,   "data_title",   "In-data title", FieldForm::Text,   true},
    {SongField::MetaText01,  "meta_text_01", "MIDI text",     FieldForm::Text,   true},
    {SongField::MetaText03,  "meta_text_03", "MIDI track name", FieldForm::Text, true},
    {SongField::MetaText06,  "meta_text_06", "MIDI marker",   FieldForm::Text,   true},
    {SongField::Size,        "size",         "Size",          FieldForm::Number, false},
    {SongField::Date,        "date",         "Date",          FieldForm::Text,   true},
    {SongField::MemoWidth,   "memo_width",   "Memo width",    FieldForm::Number, false},
    {SongField::Memo,        "memo",         "Memo",          FieldForm::Lines,  true},
    {SongField::NoteSource,  "note_source",  "Notes",         FieldForm::Text,   false},
    {SongField::NoteTitle,   "note_title",   "Note title",    FieldForm::Text,   true},
    {SongField::Companions,  "companions",   "Companions",    FieldForm::Words,  true},
    {SongField::Archive,     "archive",      "Archive",       FieldForm::Text,   true},
    {SongField::Member,      "member",       "In the archive", FieldForm::Text,  true},
    {SongField::Method,      "method",       "Packed by",     FieldForm::Text,   false},
}};
// clang-format on

constexpr bool fields_in_order() {
    for (std::size_t i = 0; i < song_fields.size(); ++i) {
        if (static_cast<std::size_t>(song_fields[i].field) != i || song_fields[i].key == nullptr) {
            return false;
        }
    }
    return true;
}
static_assert(fields_in_order(), "song_fields holds every SongField, in order");

[[nodiscard]] constexpr const SongFieldRow& field_row(SongField field) {
    return song_fields[static_cast<std::size_t>(field)];
}
[[nodiscard]] inline std::string field_key(SongField field) { return field_row(field).key; }

// The field of a song's JSON object as one text ("" where it is missing).
[[nodiscard]] std::string field_text(const nlohmann::json& song, const SongFieldRow& row);

// One record of a TSV or CSV table (RFC 4180: a field that holds the
// separator, a quote, a CR or an LF is quoted, its quotes doubled), without
// its line end: the header of the keys, or a song's fields as field_text.
[[nodiscard]] std::string field_record_header(char separator);
[[nodiscard]] std::string field_record(const nlohmann::json& song, char separator);

}  // namespace kazura

#endif  // KZR_KAZURA_SONG_FIELDS_H
