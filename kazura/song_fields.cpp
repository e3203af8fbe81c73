#include "kazura/song_fields.h"

namespace kazura {

std::string field_text(const nlohmann::json& song, const SongFieldRow& row) {
    const auto found = song.find(row.key);
    if (found == song.end()) {
        return {};
    }
    if (found->is_string()) {
        return found->get<std::string>();
    }
    if (found->is_number()) {
        return found->dump();
    }
    std::string text;
    if (found->is_array()) {
        const char* between = row.form == FieldForm::Lines ? "\n" : " ";
        for (std::size_t i = 0; i < found->size(); ++i) {
            const nlohmann::json& item = (*found)[i];
            text.append(i == 0 ? "" : between);
            text.append(item.is_string() ? item.get<std::string>() : item.dump());
        }
    }
    return text;
}

namespace {

void append_field(std::string& record, const std::string& field, char separator) {
    if (field.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) {
        record.append(field);
        return;
    }
    record.push_back('"');
    for (const char c : field) {
        record.append(c == '"' ? 2 : 1, c);
    }
    record.push_back('"');
}

}  // namespace

std::string field_record_header(char separator) {
    std::string record;
    for (const SongFieldRow& row : song_fields) {
        if (!record.empty()) {
            record.push_back(separator);
        }
        append_field(record, row.key, separator);
    }
    return record;
}

std::string field_record(const nlohmann::json& song, char separator) {
    std::string record;
    for (const SongFieldRow& row : song_fields) {
        if (&row != song_fields.data()) {
            record.push_back(separator);
        }
        append_field(record, field_text(song, row), separator);
    }
    return record;
}

}  // namespace kazura
