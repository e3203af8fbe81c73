// Lists what LZH and ZIP archives hold, read from memory through liblhasa
// and libarchive as the Windows build links them: one line per member, its
// name, the unpacked size and the unpacked bytes, so that a wrong method,
// a missing zlib or a check sum the library did not verify shows in the
// output.
//
//     archive_libraries ARCHIVE...
#include <archive.h>
#include <archive_entry.h>
#include <lhasa.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct MemoryStream {
    const std::vector<unsigned char>* bytes;
    std::size_t offset;
};

int read_memory(void* handle, void* buffer, std::size_t length) {
    auto* stream = static_cast<MemoryStream*>(handle);
    const std::size_t left = stream->bytes->size() - stream->offset;
    const std::size_t count = length < left ? length : left;
    std::memcpy(buffer, stream->bytes->data() + stream->offset, count);
    stream->offset += count;
    return static_cast<int>(count);
}

void print_member(const char* kind, const std::string& name, const std::string& bytes) {
    std::printf("%s %s %zu %s\n", kind, name.c_str(), bytes.size(), bytes.c_str());
}

bool list_lzh(const std::vector<unsigned char>& bytes) {
    MemoryStream memory{&bytes, 0};
    const LHAInputStreamType type{read_memory, nullptr, nullptr};
    LHAInputStream* stream = lha_input_stream_new(&type, &memory);
    LHAReader* reader = lha_reader_new(stream);
    bool whole = true;
    while (LHAFileHeader* header = lha_reader_next_file(reader)) {
        std::string name = header->path != nullptr ? header->path : "";
        name += header->filename != nullptr ? header->filename : "";
        std::string unpacked;
        std::vector<char> buffer(4096);
        std::size_t count = 0;
        while ((count = lha_reader_read(reader, buffer.data(), buffer.size())) > 0) {
            unpacked.append(buffer.data(), count);
        }
        if (unpacked.size() != header->length) {
            std::printf("lzh %s: unpacked %zu of %zu bytes\n", name.c_str(), unpacked.size(),
                        header->length);
            whole = false;
            continue;
        }
        print_member(header->compress_method, name, unpacked);
    }
    lha_reader_free(reader);
    lha_input_stream_free(stream);
    return whole;
}

bool list_zip(const std::vector<unsigned char>& bytes) {
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    bool whole = archive_read_open_memory(reader, bytes.data(), bytes.size()) == ARCHIVE_OK;
    archive_entry* entry = nullptr;
    while (whole && archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        std::string unpacked;
        std::vector<char> buffer(4096);
        la_ssize_t count = 0;
        while ((count = archive_read_data(reader, buffer.data(), buffer.size())) > 0) {
            unpacked.append(buffer.data(), static_cast<std::size_t>(count));
        }
        if (count < 0) {
            std::printf("zip %s: %s\n", archive_entry_pathname(entry),
                        archive_error_string(reader));
            whole = false;
            break;
        }
        print_member(archive_format_name(reader), archive_entry_pathname(entry), unpacked);
    }
    archive_read_free(reader);
    return whole;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "%s: cannot be opened\n", argv[i]);
            status = 1;
            continue;
        }
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                               std::istreambuf_iterator<char>()};
        const std::string path = argv[i];
        const bool zip = path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
        if (!(zip ? list_zip(bytes) : list_lzh(bytes))) {
            status = 1;
        }
    }
    return status;
}
