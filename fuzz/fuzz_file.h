// The readers take file paths, as the document hands them over: fuzz input is written
// to a scratch file of this process first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes data to this process's scratch file with the given extension; returns its path.
const std::string& WriteFuzzFile(const std::uint8_t* data, std::size_t size, const char* extension);

// Reads every byte of a picture's pixel store, so the sanitizer checks its extent.
class CDibImage;
void TouchPicture(CDibImage& dib);
