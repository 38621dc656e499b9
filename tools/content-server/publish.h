#pragma once
// Builds a content folder from a plain folder of files: the version file, the version's file
// list and the files themselves.
#include <string>

namespace content_server {

struct PublishRequest {
    std::string root;     // content folder to write into
    std::string id;       // content id
    std::string version;  // version text
    std::string source;   // plain folder of files
};

// Throws std::runtime_error with a readable message on any failure.
void Publish(const PublishRequest& request);

// CRC-32 of a file as 8 lowercase hex digits.
std::string FileCrcHex(const std::string& path);

}  // namespace content_server
