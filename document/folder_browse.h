// The document's folder browsing, without the windows: listing the picture files of
// the current file's folder, sorted, and finding the neighbour of the current file.
//
// Every step lists the folder afresh. The listing holds every picture file of the
// folder (no cap), each as its full path lower-cased with the code page's multi-byte
// rules, sorted by plain byte comparison as strcmp does it: file10.jpg comes before
// file2.jpg, digits before letters.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The folder part of a path, with its closing separator ("C:\pics\" of "C:\pics\a.jpg");
// empty when the path names no folder. Double-byte characters are never split.
std::string FolderOf(const std::string& path);

// The files (not folders) of the folder of `currentPath` for which `isPictureFile`
// says yes, lower-cased and sorted. Empty when currentPath is empty or the folder
// cannot be searched.
std::vector<std::string> ListPictureFiles(const std::string& currentPath,
                                          const std::function<bool(const std::string&)>& isPictureFile);

// Index of the file before `current` in `list`, or -1 when `current` is the first entry
// or not in the list: the step then reaches the beginning.
int FindPreviousIndex(const std::vector<std::string>& list, const std::string& current);

// Index of the file after `current`, or -1 when it is the last entry or not in the list.
int FindNextIndex(const std::vector<std::string>& list, const std::string& current);

// One step from `current` through `list` (direction +1 next, -1 previous), as the
// document makes it: with fewer than two files nothing happens; otherwise the
// neighbour is opened, and when there is none or it cannot be opened `askWrap` is
// asked and on yes the file at the other end is opened. True when a file was opened.
bool StepThroughFolder(const std::vector<std::string>& list, const std::string& current, int direction,
                       const std::function<bool(const std::string&)>& open, const std::function<bool()>& askWrap);
