// brokenwavtable.h: reads broken-wavs.tsv (written by brokenwavs.cpp) and lays a row out at a path.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brokenwavs {

// Reads the table of broken WAV files into rows, then recreates a row's file, folder, FIFO or link
// in a test's own folder. A test calls read on the folder that holds the table, picks its rows
// with Row::in, and passes each to make with that same folder as the source, since the bytes are
// copied from there.
struct Row {
    std::string name, kind;
    long long frames = 0; // -1: not checked
    unsigned channels = 0;
    unsigned rate = 0;
    double heard = 0;
    std::string suites, what;

    // Commas around both strings make only whole names match: "game" is found in "reader,game",
    // but "read" is not.
    bool in(const std::string& suite) const { return ("," + suites + ",").find("," + suite + ",") != std::string::npos; }
};

inline std::vector<Row> read(const std::filesystem::path& folder)
{
    std::vector<Row> rows;
    std::ifstream in(folder / "broken-wavs.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        // One malformed line discards the whole table, so a caller sees no rows instead of a part
        // of them.
        if (cells.size() != 8)
            return {};
        rows.push_back({cells[0], cells[1], std::stoll(cells[2]), unsigned(std::stoul(cells[3])),
                        unsigned(std::stoul(cells[4])), std::stod(cells[5]), cells[6], cells[7]});
    }
    return rows;
}

// Makes the row at folder/row.name from the table's folder; false when it cannot.
inline bool make(const Row& row, const std::filesystem::path& from, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const fs::path at = folder / row.name;
    std::error_code error;
    if (row.kind == "file" || row.kind.starts_with("sparse:")) {
        fs::copy_file(from / row.name, at, fs::copy_options::overwrite_existing, error);
        // Growing the copy leaves its bytes at the start and makes the rest read as zeros; 7 is
        // the length of "sparse:".
        if (!error && row.kind.starts_with("sparse:"))
            fs::resize_file(at, std::stoull(row.kind.substr(7)), error);
        return !error;
    }
    if (row.kind == "folder")
        return fs::create_directory(at, error);
    // Unlike the file copy, these calls fail when the name is already taken.
    if (row.kind == "fifo")
        return ::mkfifo(at.c_str(), 0600) == 0;
    if (row.kind == "self-link")
        return ::symlink(row.name.c_str(), at.c_str()) == 0;
    if (row.kind.starts_with("link-loop:")) {
        const std::string other = row.kind.substr(10);
        // Both targets are bare names, resolved in the links' own folder: loop.wav points to
        // boucle.wav and boucle.wav back to loop.wav.
        return ::symlink(other.c_str(), at.c_str()) == 0 && ::symlink(row.name.c_str(), (folder / other).c_str()) == 0;
    }
    return row.kind == "missing";
}

} // namespace brokenwavs
