/*
 * Claims a new directory under the system's temp folder on construction and deletes it on
 * destruction; in between, tests write, read and probe files by paths relative to it.
 */
#include "tests/download/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

TempFolder::TempFolder(const std::string& stem) {
    // A fresh name that nobody else holds: create_directory fails on an existing one.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() /
            (stem + "-" + std::to_string(random()) + std::to_string(attempt));
        // A taken name and a real error both give false here, so either one leads to the next
        // attempt, up to 100.
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("no fresh temporary folder");
}

TempFolder::~TempFolder() {
    // The error code overload keeps a failed removal from throwing, which would end the program
    // from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::Write(const std::string& relative, const std::string& data) const {
    const std::filesystem::path file = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << data;
}

std::string TempFolder::Read(const std::string& relative) const {
    // A file that cannot be opened reads as an empty string; Exists tells the two apart.
    std::ifstream in(std::filesystem::path(path_) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempFolder::Exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::path(path_) / relative);
}
