#pragma once
// MD5 of a byte string as 32 lowercase hexadecimal characters.
#include <string>

// Every byte counts, embedded zeros included; no conversion is applied before hashing.
std::string Md5Hex(std::string bytes);
