#include "platform/graph.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace {

// The built-in 8 x 8 font, code page 866 order, generated from a console font at build time.
constexpr uint8_t kFont8x8[256][8] = {
#include "font8x8.inc"
};

constexpr uint16_t kLinePatterns[4] = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};  // solid, dotted, center, dashed
constexpr uint8_t kFillPatterns[12][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // empty
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // solid
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // line
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // light slash
    {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70},  // slash
    {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1},  // backslash
    {0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B},  // light backslash
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // wide dots
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // close dots
};

struct Mode {
    int number, width, height, colors;
};

struct Rect {
    int x1, y1, x2, y2;
};

// The one graphics-state record, one per machine.
struct GraphState;
extern GraphState* g;
extern machine::Machine* gFor;

struct GraphState {
    GraphState() = default;
    GraphState(const GraphState&) = delete;
    GraphState& operator=(const GraphState&) = delete;
    ~GraphState();
    bool on = false;
    std::vector<std::string> userDrivers;  // driver number 11 + index
    int result = grOk;
    std::string lastFile;  // driver file named in the last error message
    std::string missingDriver;  // the driver file the last InitGraph did not find
    Mode mode{2, 1024, 768, 256};
    uint8_t colorMask = 0xFF;
    Rect view{0, 0, 1023, 767};
    bool clip = true;
    Rect drawable{0, 0, 1023, 767};  // where drawing lands: the screen, clipped to view if clip (physical)
    uint16_t color = 255, bkColor = 0;
    uint16_t fillStyle = SolidFill, fillColor = 255;
    uint16_t lineStyle = SolidLn, linePattern = 0xFFFF, thickness = NormWidth;
    uint16_t font = DefaultFont, direction = HorizDir, charSize = 1;
    uint16_t hJust = LeftText, vJust = TopText;
};

// The state of the machine of the routine running: every routine sets it first (Call).
GraphState* g = nullptr;
GraphState::~GraphState() {
    if (g == this) g = nullptr, gFor = nullptr;
    graph_short::disarm();
}
constexpr int kFirstUserDriver = 11, kMaxUserDrivers = 10;

// The machine whose state g is: the graphics calls come by the hundred thousand, so the state is
// looked up only when the machine changes (a state gone with its machine clears the cache).
machine::Machine* gFor = nullptr;

[[gnu::always_inline]] inline machine::Machine& mach() {
    auto& m = machine::current();
    if (&m != gFor || !g) {
        g = &m.state<GraphState>();
        gFor = &m;
    }
    return m;
}

// Every routine: the call cost now, the pixel cost when it returns (charged explicitly, since
// charging may end the run).
struct Call {
    machine::Machine& m;
    uint64_t pixels = 0;
    machine::Time owed = 0;  // the call's own cost, when it is charged with the pixels
    Call() : m(mach()) {
        graph_short::disarm();
        m.charge(machine::cost::kCall);
    }
    // For the single-pixel routines, which the font and the wave window call by the hundred
    // thousand: one charge at the end for the call and its pixel (the same machine time).
    struct Deferred {};
    explicit Call(Deferred) : m(mach()), owed(machine::cost::kCall) { graph_short::disarm(); }
    void done() {
        machine::Time t = owed + static_cast<machine::Time>(pixels) * machine::cost::kPixel;
        owed = 0;
        if (t) m.charge(t);
    }
};

bool active(machine::Machine& m) { return g->on && m.vga().graphics(); }

// Kept with the mode and the viewport, which are all it depends on.
void setDrawable(machine::Machine& m) {
    auto& v = m.vga();
    Rect r{0, 0, v.width() - 1, v.height() - 1};
    if (g->clip) r = {std::max(r.x1, g->view.x1), std::max(r.y1, g->view.y1), std::min(r.x2, g->view.x2),
                      std::min(r.y2, g->view.y2)};
    g->drawable = r;
}

void defaults(machine::Machine& m) {
    auto& v = m.vga();
    g->view = {0, 0, v.width() - 1, v.height() - 1};
    g->clip = true;
    setDrawable(m);
    g->color = g->fillColor = static_cast<uint16_t>(g->mode.colors - 1);
    g->bkColor = 0;
    g->fillStyle = SolidFill;
    g->lineStyle = SolidLn;
    g->linePattern = 0xFFFF;
    g->thickness = NormWidth;
    g->font = DefaultFont;
    g->direction = HorizDir;
    g->charSize = 1;
    g->hJust = LeftText;
    g->vJust = TopText;
}

// ---- the clipped physical plot path ----

struct Painter {
    Call& call;
    machine::Vga& vga;
    uint8_t* fb;
    int width;
    Rect clip;  // physical, inclusive

    explicit Painter(Call& c) : call(c), vga(c.m.vga()), fb(vga.frame()), width(vga.width()), clip(g->drawable) {}
    bool inside(int64_t x, int64_t y) const { return x >= clip.x1 && x <= clip.x2 && y >= clip.y1 && y <= clip.y2; }
    // Viewport-relative to physical.
    int64_t px(int64_t x) const { return x + g->view.x1; }
    int64_t py(int64_t y) const { return y + g->view.y1; }

    void plot(int64_t x, int64_t y, uint16_t c) {  // physical
        if (!inside(x, y)) return;
        fb[static_cast<size_t>(y) * width + static_cast<size_t>(x)] = static_cast<uint8_t>(c & g->colorMask);
        vga.notePixel(int(x), int(y));
        ++call.pixels;
    }
    // A horizontal run of one colour, clipped (physical).
    void span(int64_t x1, int64_t x2, int64_t y, uint8_t c) {
        if (y < clip.y1 || y > clip.y2) return;
        x1 = std::max<int64_t>(x1, clip.x1);
        x2 = std::min<int64_t>(x2, clip.x2);
        if (x2 < x1) return;
        std::memset(fb + static_cast<size_t>(y) * width + x1, c, static_cast<size_t>(x2 - x1 + 1));
        vga.noteWritten(int(x1), int(y), int(x2), int(y));
        call.pixels += static_cast<uint64_t>(x2 - x1 + 1);
    }
    // A vertical run of one colour, clipped (physical).
    void column(int64_t x, int64_t y1, int64_t y2, uint8_t c) {
        if (x < clip.x1 || x > clip.x2) return;
        y1 = std::max<int64_t>(y1, clip.y1);
        y2 = std::min<int64_t>(y2, clip.y2);
        if (y2 < y1) return;
        for (int64_t y = y1; y <= y2; ++y) fb[static_cast<size_t>(y) * width + static_cast<size_t>(x)] = c;
        call.pixels += static_cast<uint64_t>(y2 - y1 + 1);
        vga.noteWritten(int(x), int(y1), int(x), int(y2));
    }
    // A horizontal run in the fill pattern, anchored to the screen's 8 x 8 grid.
    void fillSpan(int64_t x1, int64_t x2, int64_t y, const uint8_t* pat) {
        if (y < clip.y1 || y > clip.y2) return;
        x1 = std::max<int64_t>(x1, clip.x1);
        x2 = std::min<int64_t>(x2, clip.x2);
        uint8_t row = pat[y & 7];
        uint8_t fg = static_cast<uint8_t>(g->fillColor & g->colorMask), bg = static_cast<uint8_t>(g->bkColor & g->colorMask);
        if (x2 < x1) return;
        uint8_t* p = fb + static_cast<size_t>(y) * width;
        if (row == 0xFF || row == 0) std::memset(p + x1, row ? fg : bg, static_cast<size_t>(x2 - x1 + 1));
        else
            for (int64_t x = x1; x <= x2; ++x) p[x] = (row & (0x80 >> (x & 7))) ? fg : bg;
        call.pixels += static_cast<uint64_t>(x2 - x1 + 1);
        vga.noteWritten(int(x1), int(y), int(x2), int(y));
    }
};

const uint8_t* fillPattern() { return kFillPatterns[g->fillStyle]; }

// Line in viewport coordinates with the line style: step i along the major axis is drawn when
// bit 15 - (i mod 16) of the pattern is set; width 3 adds the neighbours across the major axis.
void drawLine(Painter& p, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint16_t pattern, uint16_t thick) {
    x1 = p.px(x1), x2 = p.px(x2), y1 = p.py(y1), y2 = p.py(y2);
    int64_t dx = x2 - x1, dy = y2 - y1, adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    bool xMajor = adx >= ady;
    int64_t n = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    int sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1, sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    int64_t a0 = xMajor ? x1 : y1, b0 = xMajor ? y1 : x1;
    // Only the steps whose major coordinate can fall inside the clip rectangle are walked.
    int64_t lo = xMajor ? p.clip.x1 : p.clip.y1, hi = xMajor ? p.clip.x2 : p.clip.y2;
    int64_t first = 0, last = n;
    if (sMajor > 0) first = std::max<int64_t>(first, lo - 1 - a0), last = std::min<int64_t>(last, hi + 1 - a0);
    else first = std::max<int64_t>(first, a0 - hi - 1), last = std::min<int64_t>(last, a0 - lo + 1);
    int w = thick >= ThickWidth ? 1 : 0;
    if (minor == 0 && pattern == 0xFFFF) {  // a solid horizontal or vertical run
        int64_t from = a0 + sMajor * first, to = a0 + sMajor * last;
        if (from > to) std::swap(from, to);
        auto c = static_cast<uint8_t>(g->color & g->colorMask);
        for (int k = -w; k <= w; ++k) {
            if (xMajor) p.span(from, to, b0 + k, c);
            else p.column(b0 + k, from, to, c);
        }
        return;
    }
    // The 128-bit product is needed only for coordinates far outside the screen.
    const bool narrow = n < (int64_t(1) << 30) && minor < (int64_t(1) << 30);
    for (int64_t i = first; i <= last; ++i) {
        if (!(pattern & (0x8000 >> (i & 15)))) continue;
        int64_t a = a0 + sMajor * i;
        int64_t along = minor == 0 ? 0
                        : narrow   ? (2 * i * minor + n) / (2 * n)
                                   : static_cast<int64_t>((__int128(2) * i * minor + n) / (2 * n));
        int64_t b = b0 + sMinor * along;
        for (int k = -w; k <= w; ++k) {
            if (xMajor) p.plot(a, b + k, g->color);
            else p.plot(b + k, a, g->color);
        }
    }
}

void circlePoints(Painter& p, int64_t cx, int64_t cy, int64_t r) {
    int64_t x = 0, y = r, d = 1 - r;
    while (x <= y) {
        const int64_t pts[8][2] = {{x, y}, {y, x}, {-x, y}, {-y, x}, {x, -y}, {y, -x}, {-x, -y}, {-y, -x}};
        for (auto& q : pts) p.plot(cx + q[0], cy + q[1], g->color);
        if (d < 0) d += 2 * x + 3;
        else d += 2 * (x - y) + 5, --y;
        ++x;
    }
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads the driver file; returns false when it is not there.
bool readDriverFile(const std::string& dir, const std::string& name, std::string& text, std::string& fileName) {
    std::string prefix = dir;
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') prefix += '\\';
    // The program's own pending I/O result is kept out of the way.
    int pending = InOutRes;
    InOutRes = 0;
    struct Restore { int v; ~Restore() { InOutRes = v; } } restore{pending};
    for (const std::string& n : {name + ".bgi", lower(name) + ".bgi", upper(name) + ".BGI"}) {
        File f;
        IOChecksOff off;
        Assign(f, PString::fromBytes(prefix + n));
        Reset(f, 1);
        if (IOResult() != 0) continue;
        int32_t size = FileSize(f);
        text.assign(static_cast<size_t>(std::max(0, std::min(size, 65535))), '\0');
        uint32_t got = 0;
        if (!text.empty()) BlockRead(f, text.data(), static_cast<uint32_t>(text.size()), &got);
        text.resize(got);
        Close(f);
        IOResult();
        fileName = n;
        return true;
    }
    fileName = upper(name) + ".BGI";
    return false;
}

// Parses the driver's mode table; false when the file is not a driver of ours.
bool parseDriver(const std::string& text, std::vector<Mode>& modes) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != "DUVO display driver 1") return false;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string word;
        if (!(ls >> word) || word[0] == '#') continue;
        Mode md{};
        if (word != "mode" || !(ls >> md.number >> md.width >> md.height >> md.colors)) return false;
        if (md.width < 1 || md.height < 1 || md.width > 4096 || md.height > 4096 || (md.colors != 16 && md.colors != 256))
            return false;
        modes.push_back(md);
    }
    return !modes.empty();
}

void fail(int code) { g->result = code; }

}  // namespace

// ---- driver and mode ----

int InstallUserDriver(const PString& name, void*) {
    Call c;
    std::string n = upper(name.str());
    bool ok = !n.empty() && n.size() <= 8;
    for (char ch : n)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '$')) ok = false;
    if (!ok) {
        fail(grInvalidDriver);
        g->lastFile = n + ".BGI";
        return grInvalidDriver;
    }
    for (size_t i = 0; i < g->userDrivers.size(); ++i)
        if (upper(g->userDrivers[i]) == n) return kFirstUserDriver + static_cast<int>(i);
    if (static_cast<int>(g->userDrivers.size()) >= kMaxUserDrivers) {
        fail(grError);
        return grError;
    }
    g->userDrivers.push_back(name.str());
    return kFirstUserDriver + static_cast<int>(g->userDrivers.size()) - 1;
}

void InitGraph(int& driver, int& mode, const PString& path) {
    Call c;
    auto err = [&](int code) {
        fail(code);
        driver = code;
    };
    int idx = driver - kFirstUserDriver;
    if (driver == 0) return err(grNotDetected);
    if (idx < 0 || idx >= static_cast<int>(g->userDrivers.size())) return err(grInvalidDriver);
    std::string text, fileName;
    const std::string& name = g->userDrivers[static_cast<size_t>(idx)];
    if (!readDriverFile(path.str(), name, text, fileName)) {
        g->lastFile = fileName;
        g->missingDriver = path.str() + (path.str().empty() ? "" : "/") + lower(name) + ".bgi";
        return err(grFileNotFound);
    }
    g->missingDriver.clear();
    g->lastFile = upper(fileName);
    std::vector<Mode> modes;
    if (!parseDriver(text, modes)) return err(grInvalidDriver);
    auto it = std::find_if(modes.begin(), modes.end(), [&](const Mode& md) { return md.number == mode; });
    if (it == modes.end()) return err(grInvalidMode);
    g->mode = *it;
    g->colorMask = static_cast<uint8_t>(it->colors - 1);
    c.m.vga().setGraphicsMode(it->width, it->height, it->colors);
    g->on = true;
    g->result = grOk;
    defaults(c.m);
}

void CloseGraph() {
    Call c;
    if (!g->on) return;
    g->on = false;
    c.m.vga().setTextMode();
}

PString GraphMissingDriverFile() {
    mach();
    return PString::fromBytes(g->missingDriver);
}

int GraphResult() {
    Call c;
    int r = g->result;
    g->result = grOk;
    return r;
}

PString GraphErrorMsg(int code) {
    Call c;
    std::string f = g->lastFile.empty() ? "BGI256.BGI" : g->lastFile;
    switch (code) {
    case grOk: return "No error";
    case grNoInitGraph: return "Graphics not initialised (use InitGraph)";
    case grNotDetected: return "Graphics hardware not detected";
    case grFileNotFound: return PString::fromBytes("Device driver file not found (" + f + ")");
    case grInvalidDriver: return PString::fromBytes("Invalid device driver file (" + f + ")");
    case grNoLoadMem: return "Not enough memory to load driver";
    case grNoScanMem: return "Out of memory in scan fill";
    case grNoFloodMem: return "Out of memory in flood fill";
    case grFontNotFound: return "Font file not found";
    case grNoFontMem: return "Not enough memory to load font";
    case grInvalidMode: return "Invalid graphics mode for selected driver";
    case grError: return "Graphics error";
    case grIOerror: return "Graphics I/O error";
    case grInvalidFont: return "Invalid font file";
    case grInvalidFontNum: return "Invalid font number";
    case grInvalidDeviceNum: return "Invalid device number";
    case grInvalidVersion: return "Invalid version number";
    default: return PString::fromBytes("Graphics error #" + std::to_string(code));
    }
}

// Before InitGraph these give the default mode's values.
int GetMaxX() {
    Call c;
    return g->mode.width - 1;
}
int GetMaxY() {
    Call c;
    return g->mode.height - 1;
}
uint16_t GetMaxColor() {
    Call c;
    return static_cast<uint16_t>(g->mode.colors - 1);
}

void SetColor(uint16_t color) {
    Call c;
    g->color = color & g->colorMask;
}
uint16_t GetColor() {
    Call c;
    return g->color;
}
void SetBkColor(uint16_t color) {
    Call c;
    g->bkColor = color & g->colorMask;
}
uint16_t GetBkColor() {
    Call c;
    return g->bkColor;
}

void ClearDevice() {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    auto& v = c.m.vga();
    std::memset(v.frame(), g->bkColor & g->colorMask, static_cast<size_t>(v.width()) * v.height());
    v.noteWritten(0, 0, v.width() - 1, v.height() - 1);
    c.pixels = static_cast<uint64_t>(v.width()) * v.height();
    c.done();
}

// ---- drawing ----

namespace graph_short {
Pixel gPixel;
// The short path's one disarm serves the machine too.
const bool kOwned = (machine::gDisarmShortPaths = &disarm, true);
}  // namespace graph_short

namespace {
// After a pixel drawn the long way: the short path may draw the next ones until anything changes.
void armShortPath(machine::Machine& m) {
    using namespace graph_short;
    static_assert(machine::Vga::kTileW == 1 << kTileXShift && machine::Vga::kTileH == 1 << kTileYShift,
                  "the short path's tile shifts");
    static_assert(kCost == machine::cost::kCall + machine::cost::kPixel, "the short path's charge");
    auto& v = m.vga();
    if (!m.hotChargeUsable() || !v.anyTileMarked()) return;
    auto& p = gPixel;
    const Rect& r = g->drawable;
    p.frame = v.frame();
    p.tiles = v.tileMarks();
    p.stride = v.width();
    p.across = v.tilesAcross();
    p.cornerX = r.x1, p.cornerY = r.y1;
    p.offX = int64_t(g->view.x1) - r.x1, p.offY = int64_t(g->view.y1) - r.y1;
    p.height = uint64_t(int64_t(r.y2) - r.y1 + 1);
    p.mask = g->colorMask;
    auto hot = m.hotCharge();
    p.now = hot.now, p.next = hot.next;
    p.width = uint64_t(int64_t(r.x2) - r.x1 + 1);
}
}  // namespace

void graph_short::putPixelLong(int x, int y, uint16_t color) {
    // The font draws text with it pixel by pixel: the path is kept short (the same as plot).
    auto& m = mach();
    auto& vga = m.vga();
    if (!active(m)) [[unlikely]] {
        fail(grNoInitGraph);
        m.charge(machine::cost::kCall);
        return;
    }
    int64_t px = int64_t(x) + g->view.x1, py = int64_t(y) + g->view.y1;
    const Rect& r = g->drawable;
    if (px < r.x1 || px > r.x2 || py < r.y1 || py > r.y2) {
        m.charge(machine::cost::kCall);
        return;
    }
    vga.frame()[static_cast<size_t>(py) * static_cast<size_t>(vga.width()) + static_cast<size_t>(px)] =
        static_cast<uint8_t>(color & g->colorMask);
    vga.notePixel(int(px), int(py));
    m.charge(machine::cost::kCall + machine::cost::kPixel);
    if (machine::hasCurrent() && &machine::current() == &m && active(m)) armShortPath(m);
}

uint16_t GetPixel(int x, int y) {
    Call c{Call::Deferred{}};
    uint16_t v = 0;
    if (active(c.m)) {
        auto& vga = c.m.vga();
        int64_t px = int64_t(x) + g->view.x1, py = int64_t(y) + g->view.y1;
        if (px >= 0 && py >= 0 && px < vga.width() && py < vga.height()) {
            c.pixels = 1;
            v = vga.pixel(static_cast<int>(px), static_cast<int>(py));
        }
    }
    c.done();
    return v;
}

void Line(int x1, int y1, int x2, int y2) {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    Painter p(c);
    drawLine(p, x1, y1, x2, y2, g->linePattern, g->thickness);
    c.done();
}

void Rectangle(int x1, int y1, int x2, int y2) {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    Painter p(c);
    drawLine(p, x1, y1, x2, y1, g->linePattern, g->thickness);
    drawLine(p, x2, y1, x2, y2, g->linePattern, g->thickness);
    drawLine(p, x2, y2, x1, y2, g->linePattern, g->thickness);
    drawLine(p, x1, y2, x1, y1, g->linePattern, g->thickness);
    c.done();
}

static void barBody(Painter& p, int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    int64_t top = std::max<int64_t>(p.py(y1), p.clip.y1), bottom = std::min<int64_t>(p.py(y2), p.clip.y2);
    for (int64_t y = top; y <= bottom; ++y) p.fillSpan(p.px(x1), p.px(x2), y, fillPattern());
}

void Bar(int x1, int y1, int x2, int y2) {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    Painter p(c);
    barBody(p, x1, y1, x2, y2);
    c.done();
}

void Bar3D(int x1, int y1, int x2, int y2, uint16_t depth, bool top) {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    Painter p(c);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    barBody(p, x1, y1, x2, y2);
    uint16_t pat = g->linePattern, t = g->thickness;
    drawLine(p, x1, y1, x2, y1, pat, t);
    drawLine(p, x2, y1, x2, y2, pat, t);
    drawLine(p, x2, y2, x1, y2, pat, t);
    drawLine(p, x1, y2, x1, y1, pat, t);
    if (depth) {
        int64_t d = depth, dy = depth * 3 / 4;  // the side recedes at three quarters of its depth
        drawLine(p, x2, y2, x2 + d, y2 - dy, pat, t);
        drawLine(p, x2 + d, y2 - dy, x2 + d, y1 - dy, pat, t);
        if (top) {
            drawLine(p, x1, y1, x1 + d, y1 - dy, pat, t);
            drawLine(p, x1 + d, y1 - dy, x2 + d, y1 - dy, pat, t);
            drawLine(p, x2, y1, x2 + d, y1 - dy, pat, t);
        }
    }
    c.done();
}

void Circle(int x, int y, uint16_t radius) {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    Painter p(c);
    int64_t cx = p.px(x), cy = p.py(y), r = radius;
    circlePoints(p, cx, cy, r);
    if (g->thickness >= ThickWidth) {
        circlePoints(p, cx, cy, r + 1);
        if (r > 0) circlePoints(p, cx, cy, r - 1);
    }
    c.done();
}

void FloodFill(int x, int y, uint16_t border) {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    Painter p(c);
    int64_t sx = p.px(x), sy = p.py(y);
    if (!p.inside(sx, sy)) return c.done();
    auto& v = c.m.vga();
    uint8_t b = static_cast<uint8_t>(border & g->colorMask);
    const Rect& r = p.clip;
    int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
    std::vector<uint8_t> seen(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    auto open = [&](int64_t px, int64_t py) {
        return !seen[static_cast<size_t>(py - r.y1) * w + (px - r.x1)] && v.pixel(int(px), int(py)) != b;
    };
    std::vector<std::pair<int, int>> stack{{int(sx), int(sy)}};
    while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        if (!open(px, py)) continue;
        int l = px, rr = px;
        while (l > r.x1 && open(l - 1, py)) --l;
        while (rr < r.x2 && open(rr + 1, py)) ++rr;
        for (int i = l; i <= rr; ++i) seen[static_cast<size_t>(py - r.y1) * w + (i - r.x1)] = 1;
        c.pixels += static_cast<uint64_t>(rr - l + 1);
        p.fillSpan(l, rr, py, fillPattern());
        for (int ny : {py - 1, py + 1}) {
            if (ny < r.y1 || ny > r.y2) continue;
            for (int i = l; i <= rr; ++i)
                if (open(i, ny) && (i == l || !open(i - 1, ny))) stack.emplace_back(i, ny);
        }
    }
    c.done();
}

void SetLineStyle(uint16_t style, uint16_t pattern, uint16_t thickness) {
    Call c;
    if (style > UserBitLn || (thickness != NormWidth && thickness != ThickWidth)) return fail(grError);
    g->lineStyle = style;
    g->linePattern = style == UserBitLn ? pattern : kLinePatterns[style];
    g->thickness = thickness;
}

void SetFillStyle(uint16_t pattern, uint16_t color) {
    Call c;
    if (pattern > CloseDotFill) return fail(grError);
    g->fillStyle = pattern;
    g->fillColor = color & g->colorMask;
}

void SetViewPort(int x1, int y1, int x2, int y2, bool clip) {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    auto& v = c.m.vga();
    if (x1 < 0 || y1 < 0 || x2 >= v.width() || y2 >= v.height() || x1 > x2 || y1 > y2) return fail(grError);
    g->view = {x1, y1, x2, y2};
    g->clip = clip;
    setDrawable(c.m);
}

// ---- text ----

void SetTextStyle(uint16_t font, uint16_t direction, uint16_t charSize) {
    Call c;
    if (font != DefaultFont) return fail(font <= 10 ? grFontNotFound : grInvalidFontNum);
    g->direction = direction == VertDir ? VertDir : HorizDir;
    g->charSize = static_cast<uint16_t>(std::clamp<int>(charSize, 1, 10));
}

void SetTextJustify(uint16_t horiz, uint16_t vert) {
    Call c;
    if (horiz > RightText || vert > TopText) return fail(grError);
    g->hJust = horiz;
    g->vJust = vert;
}

int TextWidth(const PString& text) {
    Call c;
    return 8 * g->charSize * Length(text);
}

const uint8_t* DefaultFontGlyph(uint8_t ch) { return kFont8x8[ch]; }

int TextHeight(const PString&) {
    Call c;
    return 8 * g->charSize;
}

// Glyphs of the bitmap font are drawn whole or not at all while clipping is on; with clipping
// off they are cut at the screen's edge.
void OutTextXY(int x, int y, const PString& text) {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    Painter p(c);
    int s = g->charSize, cell = 8 * s, len = Length(text);
    int64_t along = static_cast<int64_t>(cell) * len;
    auto just = [](uint16_t j, int64_t size) -> int64_t { return j == CenterText ? size / 2 : j == LeftText ? 0 : size; };
    bool vert = g->direction == VertDir;
    // Origin of the first glyph cell (its top left), physical.
    int64_t ox, oy;
    if (!vert) {
        ox = p.px(x) - just(g->hJust, along);
        oy = p.py(y) - (g->vJust == TopText ? 0 : g->vJust == CenterText ? cell / 2 : cell);
    } else {  // upwards, glyphs turned a quarter left
        ox = p.px(x) - (g->vJust == TopText ? 0 : g->vJust == CenterText ? cell / 2 : cell);
        oy = p.py(y) + just(g->hJust, along) - cell;
    }
    for (int i = 0; i < len; ++i) {
        const uint8_t* glyph = kFont8x8[text[i + 1]];
        int64_t gx = vert ? ox : ox + int64_t(i) * cell, gy = vert ? oy - int64_t(i) * cell : oy;
        if (g->clip && !(p.inside(gx, gy) && p.inside(gx + cell - 1, gy + cell - 1))) continue;
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
                if (!(glyph[row] & (0x80 >> col))) continue;
                int64_t cx = vert ? row : col, cy = vert ? 7 - col : row;
                for (int a = 0; a < s; ++a)
                    for (int b = 0; b < s; ++b) p.plot(gx + cx * s + b, gy + cy * s + a, g->color);
            }
    }
    c.done();
}

// ---- images ----
// Layout: width - 1 and height - 1 as 16-bit words, then the rows: one byte a pixel with 256
// colours; with 16 colours four bit planes (blue, green, red, intensity) of (width + 7) / 8 bytes.

namespace {
// Rows of an image buffer that lie inside the machine's memory when the buffer is there, so a
// damaged header cannot make the library read or write past it.
int64_t rowsInMemory(machine::Machine& m, const void* p, uint64_t rowBytes, int64_t rows) {
    auto* b = static_cast<const uint8_t*>(p);
    const uint8_t* lo = m.mem();
    const uint8_t* hi = lo + m.memSize();
    if (b < lo || b >= hi || rowBytes == 0) return rows;
    uint64_t room = static_cast<uint64_t>(hi - b);
    if (room < 4) return 0;
    return std::min<int64_t>(rows, static_cast<int64_t>((room - 4) / rowBytes));
}

uint64_t imageBytes(int64_t w, int64_t h) {
    uint64_t row = g->mode.colors == 16 ? 4 * static_cast<uint64_t>((w + 7) / 8) : static_cast<uint64_t>(w);
    return 4 + row * static_cast<uint64_t>(h);
}
}  // namespace

uint32_t ImageSize(int x1, int y1, int x2, int y2) {
    Call c;
    int64_t w = std::abs(int64_t(x2) - x1) + 1, h = std::abs(int64_t(y2) - y1) + 1;
    uint64_t n = imageBytes(w, h);
    if (n > 0xFFFF) {  // the size is a 16-bit word
        fail(grError);
        return 0;
    }
    return static_cast<uint32_t>(n);
}

void GetImage(int x1, int y1, int x2, int y2, void* bitmap) {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
    if (imageBytes(w, h) > 0xFFFF) return fail(grError);
    auto& v = c.m.vga();
    auto* out = static_cast<uint8_t*>(bitmap);
    size_t bpr = static_cast<size_t>((w + 7) / 8);
    uint64_t rowBytes = g->mode.colors == 16 ? 4 * bpr : static_cast<uint64_t>(w);
    if (rowsInMemory(c.m, bitmap, rowBytes, h) < h) return fail(grError);
    uint16_t hw = static_cast<uint16_t>(w - 1), hh = static_cast<uint16_t>(h - 1);
    out[0] = hw & 0xFF, out[1] = hw >> 8, out[2] = hh & 0xFF, out[3] = hh >> 8;
    uint8_t* d = out + 4;
    for (int64_t j = 0; j < h; ++j) {
        if (g->mode.colors == 16) std::memset(d, 0, 4 * bpr);
        for (int64_t i = 0; i < w; ++i) {
            int64_t px = x1 + i + g->view.x1, py = y1 + j + g->view.y1;
            uint8_t pix = (px >= 0 && py >= 0 && px < v.width() && py < v.height()) ? v.pixel(int(px), int(py)) : 0;
            if (g->mode.colors == 16) {
                for (int pl = 0; pl < 4; ++pl)
                    if (pix & (1 << pl)) d[pl * bpr + static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i & 7));
            } else {
                d[i] = pix;
            }
        }
        d += g->mode.colors == 16 ? 4 * bpr : static_cast<size_t>(w);
    }
    c.pixels = static_cast<uint64_t>(w * h);
    c.done();
}

void PutImage(int x, int y, const void* bitmap, uint16_t op) {
    Call c;
    if (!active(c.m)) return fail(grNoInitGraph);
    if (op > NotPut) return fail(grError);
    // A buffer that ends inside its own header is refused before the header is read.
    if (rowsInMemory(c.m, bitmap, 1, 1) == 0) return fail(grError);
    Painter p(c);
    auto* in = static_cast<const uint8_t*>(bitmap);
    int64_t w = (in[0] | (in[1] << 8)) + 1, h = (in[2] | (in[3] << 8)) + 1;
    const uint8_t* s = in + 4;
    size_t bpr = static_cast<size_t>((w + 7) / 8);
    h = rowsInMemory(c.m, bitmap, g->mode.colors == 16 ? 4 * bpr : static_cast<uint64_t>(w), h);
    uint8_t mask = g->colorMask;
    size_t rowBytes = g->mode.colors == 16 ? 4 * bpr : static_cast<size_t>(w);
    int64_t x0 = p.px(x), y0 = p.py(y);
    // Only the part of the image inside the clip rectangle is visited.
    int64_t j0 = std::max<int64_t>(0, p.clip.y1 - y0), j1 = std::min<int64_t>(h - 1, p.clip.y2 - y0);
    int64_t i0 = std::max<int64_t>(0, p.clip.x1 - x0), i1 = std::min<int64_t>(w - 1, p.clip.x2 - x0);
    if (j0 <= j1 && i0 <= i1) p.vga.noteWritten(int(x0 + i0), int(y0 + j0), int(x0 + i1), int(y0 + j1));
    for (int64_t j = j0; j <= j1; ++j) {
        const uint8_t* row = s + static_cast<size_t>(j) * rowBytes;
        uint8_t* out = p.fb + static_cast<size_t>(y0 + j) * p.width;
        for (int64_t i = i0; i <= i1; ++i) {
            uint8_t src = 0;
            if (g->mode.colors == 16) {
                for (int pl = 0; pl < 4; ++pl)
                    if (row[pl * bpr + static_cast<size_t>(i / 8)] & (0x80 >> (i & 7))) src |= static_cast<uint8_t>(1 << pl);
            } else {
                src = row[i];
            }
            uint8_t& dst = out[x0 + i];
            switch (op) {
            case CopyPut: dst = src & mask; break;
            case XORPut: dst = (dst ^ src) & mask; break;
            case OrPut: dst = (dst | src) & mask; break;
            case AndPut: dst = (dst & src) & mask; break;
            default: dst = static_cast<uint8_t>(~src) & mask; break;
            }
            ++c.pixels;
        }
    }
    c.done();
}
