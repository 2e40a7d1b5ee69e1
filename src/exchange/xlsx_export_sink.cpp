#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "exchange/export_sink.h"
#include "platform/gbk_table.h"
#include "platform/spreadsheet_text.h"

namespace zorvik {
namespace {

constexpr std::uint32_t kExcelRowsPerSheet = 1048576;  // Excel's limit, the header included
std::atomic<std::uint32_t> rowsPerSheet{kExcelRowsPerSheet};
constexpr std::size_t kMaxCellChars = 32767;
// Deflate's fastest level: the sheets are large and the export is waited for; the files
// come out about a third larger than at the default level.
constexpr int kDeflateLevel = 1;

constexpr const char* kSheetStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheetData>";
constexpr const char* kSheetEnd = "</sheetData></worksheet>";

// Keeps what XML 1.0 can carry and cuts the cell to Excel's limit (in UTF-8 characters).
void cleanCell(std::string& utf8) {
    std::size_t out = 0, chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        if ((c & 0xC0) != 0x80) {
            if (chars == kMaxCellChars) break;
            ++chars;
        }
        utf8[out++] = static_cast<char>(c);
    }
    utf8.resize(out);
}

// `text` as XML character data: & < > escaped, a CR as _x000D_ (an XML reader would make a
// literal CR an LF).
void appendXmlText(const std::string& text, std::string& out) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "_x000D_";
                break;
            default:
                out.push_back(c);
        }
    }
}

// A raw deflate stream of this thread's, reset for every piece: setting one up (its window
// and hash tables, about 270 KB) for each chunk cost more than its reset. Its output
// buffer, of the size deflateBound asks for, is its own too, so a chunk keeps only the
// bytes it needs (chunks wait in their dozens to be written).
struct ThreadDeflater {
    z_stream z{};
    bool ready = false;
    std::string out;
    ThreadDeflater() {
        ready = deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~ThreadDeflater() {
        if (ready) deflateEnd(&z);
    }
};

// Raw deflate of `data` appended to `out`: ending in a sync flush (more blocks may follow)
// or, with `last`, in the final block.
void deflateInto(const char* data, std::size_t length, bool last, std::string& out) {
    thread_local ThreadDeflater deflater;
    z_stream& z = deflater.z;
    if (!deflater.ready) {
        deflater.ready =
            deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    } else {
        deflateReset(&z);
    }
    std::string& buffer = deflater.out;
    buffer.resize(deflateBound(&z, static_cast<uLong>(length)) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(length);
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    out.append(buffer.data(), buffer.size() - z.avail_out);
}

// Copies `text` (a literal) to `p`; returns its end.
template <std::size_t N>
char* put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

constexpr char kTextOpen[] = "<c t=\"inlineStr\"><is><t>";
constexpr char kTextOpenSpaced[] = "<c t=\"inlineStr\"><is><t xml:space=\"preserve\">";
constexpr char kTextClose[] = "</t></is></c>";
// Room for a cell's tags (the longest form) and for one empty cell before it.
constexpr std::size_t kCellRoom = sizeof kTextOpenSpaced + sizeof kTextClose + 4;

void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// One member of the ZIP file.
struct ZipEntry {
    std::string name;
    std::int64_t offset = 0;  // of its local header
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0, size = 0;
    bool deflated = false;
    bool zip64 = false;  // sizes in the ZIP64 field (a sheet: known only at its end)
};

class XlsxExportSink : public ExportSink {
  public:
    explicit XlsxExportSink(std::string target) : file_(std::move(target)) {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        dosTime_ = static_cast<std::uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
        dosDate_ =
            static_cast<std::uint32_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    }

    bool begin(const ExportCells& header, std::string& error) override {
        if (!file_.open(error)) return false;
        std::string scratch;
        ExportChunk chunk;
        encodeCells(header, true, chunk, scratch);
        headerXml_ = chunk.xml;
        return startSheet(error);
    }

    void encodeRow(const ExportCells& cells, ExportChunk& chunk, std::string& utf8) const override {
        encodeCells(cells, false, chunk, utf8);
    }

    void sealChunk(ExportChunk& chunk) const override {
        chunk.crc =
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.xml.data()),
                                             static_cast<uInt>(chunk.xml.size())));
        chunk.bytes.clear();
        deflateInto(chunk.xml.data(), chunk.xml.size(), false, chunk.bytes);
    }

    bool writeChunk(const ExportChunk& chunk, std::string& error) override {
        if (sheetRows_ + chunk.rows <= rowsPerSheet.load() - 1)
            return writeSheetData(chunk.bytes, chunk.crc, chunk.xml.size(), chunk.rows, error);
        // The sheet fills up inside this chunk: its rows are deflated anew, sheet by sheet.
        std::int64_t row = 0;
        while (row < chunk.rows) {
            if (sheetRows_ >= rowsPerSheet.load() - 1 && !(endSheet(error) && startSheet(error)))
                return false;
            const std::int64_t take =
                std::min<std::int64_t>(chunk.rows - row, rowsPerSheet.load() - 1 - sheetRows_);
            const std::size_t from =
                row == 0 ? 0 : chunk.rowEnds[static_cast<std::size_t>(row - 1)];
            const std::size_t to = chunk.rowEnds[static_cast<std::size_t>(row + take - 1)];
            if (!writeXml(chunk.xml.data() + from, to - from, take, error)) return false;
            row += take;
        }
        return true;
    }

    bool finish(std::string& error) override {
        if (!endSheet(error) || !writeWorkbookParts(error) || !writeDirectory(error) ||
            !file_.commit(error)) {
            file_.discard();
            return false;
        }
        return true;
    }

    void abandon() override { file_.discard(); }

  private:
    // One row's XML; the header's first cell is text, not a number. Written straight into
    // the chunk, in room made for the row at its longest; a cell with characters to escape,
    // leave out or cut, or with white space at an edge, goes the long way, through
    // `utf8`.
    void encodeCells(const ExportCells& cells, bool header, ExportChunk& chunk,
                     std::string& utf8) const {
        const platform::GbkTable& table = platform::GbkTable::get();
        std::string& out = chunk.xml;
        char* p = nullptr;
        // Room at `at` for cells `from`... and the row's end.
        auto makeRoom = [&](int from, std::size_t at) {
            std::size_t room = 16;
            for (int i = from; i < kExportColumnCount; ++i) room += 3 * cells[i].size() + kCellRoom;
            out.resize(at + room);
            p = out.data() + at;
        };
        makeRoom(0, out.size());
        p = put(p, "<row>");
        std::size_t emptyCells = 0;  // written only when a later cell holds something
        for (int i = 0; i < kExportColumnCount; ++i) {
            const std::string_view cell = cells[i];
            if (cell.empty()) {
                ++emptyCells;
                continue;
            }
            for (; emptyCells > 0; --emptyCells) p = put(p, "<c/>");
            if (exportColumnIsNumber(i) && !header) {
                p = put(p, "<c><v>");
                std::memcpy(p, cell.data(), cell.size());  // a signed decimal number
                p += cell.size();
                p = put(p, "</v></c>");
                continue;
            }
            char* const start = p;
            p = put(p, kTextOpen);
            char* const text = p;
            p = table.writeUtf8(cell, text);
            bool plain = static_cast<std::size_t>(p - text) <= kMaxCellChars && text[0] != ' ' &&
                         p[-1] != ' ';
            for (const char* c = text; c < p; ++c) {
                const auto u = static_cast<unsigned char>(*c);
                plain &= u >= 0x20 && u != '&' && u != '<' && u != '>' && u != '_';
            }
            if (plain) {
                p = put(p, kTextClose);
                continue;
            }
            utf8.assign(text, p);
            out.resize(static_cast<std::size_t>(start - out.data()));
            if (appendTextCell(utf8, out)) {
                ++emptyCells;
            }
            makeRoom(i + 1, out.size());
        }
        p = put(p, "</row>");
        out.resize(static_cast<std::size_t>(p - out.data()));
        chunk.rowEnds.push_back(static_cast<std::uint32_t>(out.size()));
        ++chunk.rows;
    }

    // Appends the text cell `utf8` (changed) to `out`: control characters left out, cut to
    // Excel's limit, literal escapes escaped, the XML escaped. True when nothing is left of
    // it (an empty cell then, nothing appended).
    static bool appendTextCell(std::string& utf8, std::string& out) {
        cleanCell(utf8);
        if (utf8.empty()) return true;
        platform::escapeXlsxLiteralEscapes(utf8);
        const char first = utf8.front(), last = utf8.back();
        const bool edgeSpace = first == ' ' || first == '\t' || first == '\n' || first == '\r' ||
                               last == ' ' || last == '\t' || last == '\n' || last == '\r';
        out += edgeSpace ? kTextOpenSpaced : kTextOpen;
        appendXmlText(utf8, out);
        out += kTextClose;
        return false;
    }

    // The local header of `e` at the file's end; a sheet's sizes are patched at its end.
    bool writeLocalHeader(ZipEntry& e, std::string& error) {
        e.offset = file_.size();
        std::string h;
        put32(h, 0x04034b50);
        put16(h, e.zip64 ? 45 : 20);
        put16(h, 0);  // no data descriptor: the sizes are written in here afterwards
        put16(h, e.deflated ? 8 : 0);
        put16(h, dosTime_);
        put16(h, dosDate_);
        put32(h, e.crc);
        put32(h, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.compressed));
        put32(h, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.size));
        put16(h, static_cast<std::uint32_t>(e.name.size()));
        put16(h, e.zip64 ? 20 : 0);
        h += e.name;
        if (e.zip64) {
            put16(h, 0x0001);
            put16(h, 16);
            put64(h, e.size);
            put64(h, e.compressed);
        }
        return file_.write(h, error);
    }

    bool startSheet(std::string& error) {
        ZipEntry e;
        e.name = "xl/worksheets/sheet" + std::to_string(sheets_.size() + 1) + ".xml";
        e.deflated = true;
        e.zip64 = true;
        sheets_.push_back(e);
        if (!writeLocalHeader(sheets_.back(), error)) return false;
        sheetRows_ = 0;
        std::string xml = kSheetStart;
        xml += headerXml_;
        return writeXml(xml.data(), xml.size(), 0, error);
    }

    // Deflates and writes XML of `rows` rows (or the sheet's start) into the open sheet.
    bool writeXml(const char* xml, std::size_t length, std::int64_t rows, std::string& error) {
        std::string deflated;
        deflateInto(xml, length, false, deflated);
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(xml), static_cast<uInt>(length)));
        return writeSheetData(deflated, crc, length, rows, error);
    }

    bool writeSheetData(const std::string& deflated, std::uint32_t crc, std::size_t xmlLength,
                        std::int64_t rows, std::string& error) {
        if (!file_.write(deflated, error)) return false;
        ZipEntry& e = sheets_.back();
        e.crc =
            static_cast<std::uint32_t>(crc32_combine(e.crc, crc, static_cast<z_off_t>(xmlLength)));
        e.size += xmlLength;
        e.compressed += deflated.size();
        sheetRows_ += rows;
        return true;
    }

    bool endSheet(std::string& error) {
        std::string deflated;
        deflateInto(kSheetEnd, std::strlen(kSheetEnd), true, deflated);  // the final block
        const auto crc =
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(kSheetEnd),
                                             static_cast<uInt>(std::strlen(kSheetEnd))));
        if (!writeSheetData(deflated, crc, std::strlen(kSheetEnd), 0, error)) return false;
        // The CRC and the sizes into the local header.
        const ZipEntry& e = sheets_.back();
        std::string crcBytes, sizes;
        put32(crcBytes, e.crc);
        put64(sizes, e.size);
        put64(sizes, e.compressed);
        const std::int64_t sizesAt = e.offset + 30 + static_cast<std::int64_t>(e.name.size()) + 4;
        return file_.writeAt(e.offset + 14, crcBytes.data(), crcBytes.size(), error) &&
               file_.writeAt(sizesAt, sizes.data(), sizes.size(), error);
    }

    bool writeStored(const std::string& name, const std::string& content, std::string& error) {
        ZipEntry e;
        e.name = name;
        e.size = e.compressed = content.size();
        e.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                                 static_cast<uInt>(content.size())));
        if (!writeLocalHeader(e, error) || !file_.write(content, error)) return false;
        parts_.push_back(e);
        return true;
    }

    bool writeWorkbookParts(std::string& error) {
        const std::string xmlHead =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
        const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
        const std::string rel =
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        const std::string pkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
        const std::string type = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
        std::string types =
            xmlHead +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
            type +
            "sheet.main+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" ContentType=\"" +
            type + "styles+xml\"/>";
        std::string sheets, rels = xmlHead + "<Relationships xmlns=\"" + pkgRel + "\">";
        for (std::size_t i = 1; i <= sheets_.size(); ++i) {
            const std::string n = std::to_string(i);
            types += "<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\" ContentType=\"" +
                     type + "worksheet+xml\"/>";
            sheets +=
                "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel +
                    "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        }
        types += "</Types>";
        rels += "<Relationship Id=\"rId" + std::to_string(sheets_.size() + 1) + "\" Type=\"" + rel +
                "/styles\" Target=\"styles.xml\"/></Relationships>";
        const std::string workbook = xmlHead + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                     "\"><sheets>" + sheets + "</sheets></workbook>";
        const std::string styles =
            xmlHead + "<styleSheet xmlns=\"" + main +
            "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
            "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
            "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
            "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
            "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
            "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
            "fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs></styleSheet>";
        const std::string rootRels =
            xmlHead + "<Relationships xmlns=\"" + pkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
            rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
        return writeStored("[Content_Types].xml", types, error) &&
               writeStored("_rels/.rels", rootRels, error) &&
               writeStored("xl/workbook.xml", workbook, error) &&
               writeStored("xl/_rels/workbook.xml.rels", rels, error) &&
               writeStored("xl/styles.xml", styles, error);
    }

    bool writeDirectory(std::string& error) {
        std::vector<ZipEntry> all = sheets_;
        all.insert(all.end(), parts_.begin(), parts_.end());
        const std::int64_t start = file_.size();
        std::string d;
        for (const ZipEntry& e : all) {
            const bool farOffset = e.offset >= 0xFFFFFFFF;
            std::string extra;
            if (e.zip64) {
                put64(extra, e.size);
                put64(extra, e.compressed);
            }
            if (farOffset) put64(extra, static_cast<std::uint64_t>(e.offset));
            put32(d, 0x02014b50);
            put16(d, 45);
            put16(d, e.zip64 || farOffset ? 45 : 20);
            put16(d, 0);
            put16(d, e.deflated ? 8 : 0);
            put16(d, dosTime_);
            put16(d, dosDate_);
            put32(d, e.crc);
            put32(d, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.compressed));
            put32(d, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.size));
            put16(d, static_cast<std::uint32_t>(e.name.size()));
            put16(d, extra.empty() ? 0 : static_cast<std::uint32_t>(extra.size() + 4));
            put16(d, 0);  // comment
            put16(d, 0);  // disk
            put16(d, 0);  // internal attributes
            put32(d, 0);  // external attributes
            put32(d, farOffset ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.offset));
            d += e.name;
            if (!extra.empty()) {
                put16(d, 0x0001);
                put16(d, static_cast<std::uint32_t>(extra.size()));
                d += extra;
            }
        }
        const std::int64_t end = start + static_cast<std::int64_t>(d.size());
        const bool far = start >= 0xFFFFFFFF || static_cast<std::int64_t>(d.size()) >= 0xFFFFFFFF;
        if (far) {
            put32(d, 0x06064b50);  // the ZIP64 end of central directory
            put64(d, 44);
            put16(d, 45);
            put16(d, 45);
            put32(d, 0);
            put32(d, 0);
            put64(d, all.size());
            put64(d, all.size());
            put64(d, static_cast<std::uint64_t>(end - start));
            put64(d, static_cast<std::uint64_t>(start));
            put32(d, 0x07064b50);  // its locator
            put32(d, 0);
            put64(d, static_cast<std::uint64_t>(end));
            put32(d, 1);
        }
        put32(d, 0x06054b50);
        put16(d, 0);
        put16(d, 0);
        put16(d, static_cast<std::uint32_t>(all.size()));
        put16(d, static_cast<std::uint32_t>(all.size()));
        put32(d, far ? 0xFFFFFFFF : static_cast<std::uint32_t>(end - start));
        put32(d, far ? 0xFFFFFFFF : static_cast<std::uint32_t>(start));
        put16(d, 0);
        return file_.write(d, error);
    }

    ExportFile file_;
    std::uint32_t dosTime_ = 0, dosDate_ = 0;
    std::string headerXml_;
    std::vector<ZipEntry> sheets_, parts_;
    std::int64_t sheetRows_ = 0;  // rows below the header in the open sheet
};

}  // namespace

void setXlsxRowsPerSheetForTest(std::uint32_t rows) {
    rowsPerSheet = rows >= 2 ? rows : kExcelRowsPerSheet;
}

std::unique_ptr<ExportSink> makeXlsxExportSink(const std::string& target) {
    return std::make_unique<XlsxExportSink>(target);
}

}  // namespace zorvik
