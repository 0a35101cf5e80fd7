// Inside the DOS layer: what a DOS name stands for on the host.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/dos.h"

struct DosPath {
    std::string host;                     // the host path (UTF-8, "/" separators)
    DosDevice device = DosDevice::None;
    bool badDrive = false;                // a drive letter other than C:
    bool programName = false;             // the program's own file, named as the program knows it
};

// The host path of a DOS name: "\" is "/", "C:" is the current directory (and "C:\" the root),
// an alias part names its host part again, a part with "?" where a text file held a character
// code page 866 cannot names the one file of its directory that reads so, and the program's
// own file answers to its program name (ParamStr(0), "duvo686.exe" for a binary "duvo686").
DosPath ResolveDosName(const PString& name);

// The program's own file, as RunProgram gives it. Whether a file is it (under any name), and
// whether a host path is its bare host name, which DOS would have taken for another file.
bool IsProgramFile(const struct stat& st);
bool IsProgramHostName(const std::string& hostPath);
