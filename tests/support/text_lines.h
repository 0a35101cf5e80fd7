// The lines of a settings file as the DOS layer reads them, with the bytes each came from: the
// oracle of the tests and the fuzz target that check that lines come back byte for byte.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/cp866.h"

namespace textlines {

// The lines of a text as the DOS layer reads them, as (what the program sees, the bytes they
// came from): a line ends at CR (a LF after it skipped), 1Ah ends the text, a line keeps its
// first 255 characters; a byte-order mark at the start belongs to the first line's bytes.
inline std::vector<std::pair<std::string, std::string>> rawLines(const std::string& d) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = d.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string bom = d.substr(0, i);
    while (i < d.size() && d[i] != '\x1A') {
        size_t end = d.find_first_of("\r\x1A", i);
        if (end == std::string::npos) end = d.size();
        std::string raw = d.substr(i, end - i), seen;
        size_t used = 0;
        while (used < raw.size() && seen.size() < 255) seen += char(cp866::fromUnicode(cp866::decodeUtf8(raw, used)));
        out.push_back({seen, (out.empty() ? bom : "") + raw.substr(0, used)});
        i = end;
        if (i < d.size() && d[i] == '\r') ++i;
        if (i < d.size() && d[i] == '\n' && d[i - 1] == '\r') ++i;
    }
    return out;
}

// The bytes of the lines outside the section of that header.
inline std::vector<std::string> rawOutside(const std::vector<std::pair<std::string, std::string>>& lines,
                                           const std::string& header) {
    std::vector<std::string> v;
    bool inS = false;
    for (auto& [seen, raw] : lines) {
        if (!seen.empty() && seen[0] == '[') inS = seen == header;
        else if (inS) continue;
        v.push_back(raw);
    }
    return v;
}
inline std::vector<std::string> rawOutsideS(const std::string& file, const std::string& header = "[S]") {
    return rawOutside(rawLines(file), header);
}

}  // namespace textlines
