/*
 * Builds a database folder by running record makers in parallel with a single writer. The makers
 * claim batches, fill them through the source, number and scramble them, and leave them in a ring
 * of slots. The calling thread takes the slots in batch order, writes the data files and feeds the
 * locator, region and industry builders, then frees each slot for a later batch. When all batches
 * are written, the config files are saved, and the column files are made last from the finished
 * folder. Arguments are checked before the first folder is created.
 */
#include "builder/database_folder_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "builder/catalogue_text.h"
#include "builder/index_image_builder.h"
#include "builder/industry_index_builder.h"
#include "builder/numbering_job.h"
#include "builder/region_index_builder.h"
#include "builder/scramble_job.h"
#include "platform/file_env.h"
#include "search/column_files.h"

namespace zorvik {
namespace {

constexpr int kBatchRecords = 1024;
constexpr int kHeaderBytes = 12;  // recordFlag, fileOffset, recordNo

// A run of consecutive records that lies wholly in one data file. `firstOrdinal` counts across the
// database, `firstInFile` within that file.
struct Batch {
    int file = 0;
    std::int64_t firstOrdinal = 0;
    int firstInFile = 0;
    int count = 0;
};

// One buffer of the ring between the record makers and the writer.
struct Slot {
    std::unique_ptr<CompanyRecord[]> records{new CompanyRecord[kBatchRecords]};
    std::vector<RecordRegion> regions = std::vector<RecordRegion>(kBatchRecords);
    std::vector<RecordIndustry> industries = std::vector<RecordIndustry>(kBatchRecords);
    std::vector<unsigned char> headers = std::vector<unsigned char>(kBatchRecords * kHeaderBytes);
    std::int64_t freeFor = 0;  // the batch that may be made into this slot next
    std::int64_t filled = -1;  // the batch this slot holds, made and ready to write
};

// Holds references to the options and the source, so both must outlive it. An object is good for
// one run, since the batch counter and the builders are never reset.
class FolderPipeline {
  public:
    FolderPipeline(const FolderWriteOptions& options, const RecordSource& source,
                   const std::vector<MajorCategory>& catalogue, std::string dataDir,
                   std::string configDir)
        : options_(options),
          progress_(options.progress != nullptr ? *options.progress : ownProgress_),
          source_(source),
          industry_(catalogue),
          dataDir_(std::move(dataDir)),
          configDir_(std::move(configDir)) {}

    // Returns 0, or -1 with `error` set. The makers are joined before any result is looked at, so
    // no thread still uses the slots or the source when this returns.
    int run(std::string& error) {
        planBatches();
        // With no records there are no batches, and back() on an empty vector would be undefined.
        const int files = options_.records == 0 ? 0 : static_cast<int>(batches_.back().file + 1);
        if (!images_.reserve(options_.records, static_cast<std::size_t>(files))) {
            error = "not enough memory for the locator file";
            return -1;
        }
        // hardware_concurrency() may return 0 when the count is unknown; the inner bounds turn
        // that into one maker and cap the automatic choice at eight. A number given in the options
        // is not capped.
        unsigned threads = options_.threads > 0
                               ? static_cast<unsigned>(options_.threads)
                               : std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        // Each maker can hold one slot, and the four extra let finished batches wait for the
        // writer. The ring also bounds memory, however many records there are.
        slots_.resize(threads + 4);
        for (std::size_t s = 0; s < slots_.size(); ++s)
            slots_[s].freeFor = static_cast<std::int64_t>(s);
        std::vector<std::thread> makers;
        for (unsigned i = 0; i < threads; ++i) makers.emplace_back([this] { makeBatches(); });
        const bool written = writeBatches(error);
        {
            // After a failed write, makers may be waiting for slots that will never be freed.
            // Setting the flag under the mutex keeps a maker from missing it between testing its
            // condition and going to sleep.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : makers) t.join();
        if (!written) return -1;

        if (!images_.save(configDir_)) {
            error = "cannot write " + configDir_ + "/10200.dcp or 10200.cmn";
            return -1;
        }
        const auto keys = static_cast<std::int32_t>(region_.keyCount() + industry_.keyCount());
        if (region_.write(configDir_, images_.locators()) != 0 ||
            industry_.write(configDir_, images_.locators()) != 0) {
            error = "cannot write the index files in " + configDir_;
            return -1;
        }
        progress_.keywords = keys;
        return 0;
    }

  private:
    // Cuts batches at file boundaries as well as at 1024 records. With 100000 records per file,
    // the first file takes 97 full batches (99328 records) and one of 672, and the next batch
    // opens file 1 at index 0.
    void planBatches() {
        const std::int64_t perFile = options_.recordsPerFile;
        for (std::int64_t first = 0; first < options_.records;) {
            const int file = static_cast<int>(first / perFile);
            const int inFile = static_cast<int>(first % perFile);
            const auto count = static_cast<int>(std::min<std::int64_t>(
                {kBatchRecords, perFile - inFile, options_.records - first}));
            batches_.push_back(Batch{file, first, inFile, count});
            first += count;
        }
    }

    void makeBatches() {
        for (;;) {
            // The atomic counter gives each batch to exactly one maker, in rising order, though
            // the batches may be finished in another order.
            const std::int64_t b = next_.fetch_add(1);
            if (b >= static_cast<std::int64_t>(batches_.size())) return;
            Slot& slot = slots_[static_cast<std::size_t>(b) % slots_.size()];
            {
                std::unique_lock lock(mutex_);
                // Waiting for this exact batch number matters because batches b and b +
                // slots_.size() share a slot; a plain "free" flag could let the later one in
                // first.
                cv_.wait(lock, [&] { return stopping_ || slot.freeFor == b; });
                if (stopping_) return;
            }
            fill(batches_[static_cast<std::size_t>(b)], slot);
            {
                std::lock_guard lock(mutex_);
                slot.filled = b;
            }
            cv_.notify_all();
        }
    }

    // Runs outside the lock: until `filled` is set, the slot belongs to this maker alone. Per
    // record the order is make, number, copy the header, and the scrambling follows for the whole
    // batch, so that the numbers are scrambled too.
    void fill(const Batch& batch, Slot& slot) {
        for (int i = 0; i < batch.count; ++i) {
            CompanyRecord& rec = slot.records[static_cast<std::size_t>(i)];
            auto* bytes = reinterpret_cast<unsigned char*>(&rec);
            const std::int64_t ordinal = batch.firstOrdinal + i;
            source_.make(ordinal, rec, slot.regions[static_cast<std::size_t>(i)],
                         slot.industries[static_cast<std::size_t>(i)], industry_.rule());
            numberRecord(bytes,
                         static_cast<std::uint32_t>((batch.firstInFile + i) *
                                                    static_cast<std::int64_t>(kRecordSize)),
                         options_.base + static_cast<std::uint32_t>(ordinal));
            // The locator builder needs the header in plain form, and by the time the writer sees
            // the record its bytes are scrambled.
            std::memcpy(&slot.headers[static_cast<std::size_t>(i) * kHeaderBytes], bytes,
                        kHeaderBytes);
        }
        scrambleBytes(reinterpret_cast<unsigned char*>(slot.records.get()),
                      static_cast<std::size_t>(batch.count) * kRecordSize);
    }

    // Runs on one thread only, so the builders need no locking and receive the records in rising
    // ordinal order.
    bool writeBatches(std::string& error) {
        JobProgress& progress = progress_;
        int fd = -1;
        std::string path;
        for (std::size_t b = 0; b < batches_.size(); ++b) {
            const Batch& batch = batches_[b];
            Slot& slot = slots_[b % slots_.size()];
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return slot.filled == static_cast<std::int64_t>(b); });
            }
            // planBatches starts a batch at index 0 of every file, so this test alone finds the
            // file changes. The previous file is closed first, and a failed close counts as a
            // failed write.
            if (batch.firstInFile == 0) {
                if (fd >= 0 && !platform::envClose(fd)) {
                    error = "cannot write " + path;
                    return false;
                }
                path = dataDir_ + "/" + databaseDataFileName(batch.file);
                fd = platform::envOpenForWrite(path, false);
                if (fd < 0) {
                    error = "cannot create " + path;
                    return false;
                }
                images_.beginFile(path);
                progress.files = batch.file;
            }
            if (!platform::envWriteAll(fd, slot.records.get(),
                                       static_cast<std::size_t>(batch.count) * kRecordSize)) {
                platform::envClose(fd);
                error = "cannot write " + path;
                return false;
            }
            for (int i = 0; i < batch.count; ++i) {
                const auto ordinal = static_cast<std::uint32_t>(batch.firstOrdinal + i);
                images_.addRecord(&slot.headers[static_cast<std::size_t>(i) * kHeaderBytes]);
                region_.add(ordinal, slot.regions[static_cast<std::size_t>(i)]);
                industry_.add(ordinal, slot.industries[static_cast<std::size_t>(i)]);
            }
            // This is the index of the last record written in the current file, while
            // `recordsDone` is a count over the database: after a first full batch they read 1023
            // and 1024.
            progress.records = batch.firstInFile + batch.count - 1;
            if (options_.recordsDone) options_.recordsDone->store(batch.firstOrdinal + batch.count);
            {
                std::lock_guard lock(mutex_);
                // The slot passes to the batch one full turn later: with 12 slots, slot 3 goes
                // from batch 3 to batch 15. It must come after the write and the index calls,
                // since the maker then overwrites the buffers.
                slot.freeFor = static_cast<std::int64_t>(b + slots_.size());
            }
            cv_.notify_all();
        }
        if (fd >= 0 && !platform::envClose(fd)) {
            error = "cannot write " + path;
            return false;
        }
        return true;
    }

    const FolderWriteOptions& options_;
    JobProgress ownProgress_;  // reported into when the options name no counters
    JobProgress& progress_;
    const RecordSource& source_;
    IndexImageBuilder images_;
    RegionIndexBuilder region_;
    IndustryIndexBuilder industry_;
    std::string dataDir_, configDir_;
    std::vector<Batch> batches_;
    std::vector<Slot> slots_;
    std::atomic<std::int64_t> next_{0};
    // Guards `freeFor` and `filled` of the slots and `stopping_`. Record buffers are not touched
    // under it; they change hands through those two numbers.
    std::mutex mutex_;
    // Shared by makers waiting for a free slot and the writer waiting for a full one, hence
    // notify_all: waking just one thread could pick one whose condition is still false.
    std::condition_variable cv_;
    bool stopping_ = false;
};

}  // namespace

// Three digits are a minimum width, so file 1000 becomes "88001_1000.dat".
std::string databaseDataFileName(int fileNo) {
    char name[32];
    std::snprintf(name, sizeof name, "88001_%03d.dat", fileNo);
    return name;
}

int writeDatabaseFolder(const std::string& dir, const RecordSource& source,
                        const FolderWriteOptions& options, std::string& error) {
    namespace fs = std::filesystem;
    // A record's byte offset in its file is stored in 32 bits, so a full file may not pass
    // 4294967295 bytes. The product is taken in 64 bits to keep the test itself from overflowing.
    if (options.records < 0 || options.recordsPerFile <= 0 ||
        std::int64_t{options.recordsPerFile} * kRecordSize > std::int64_t{0xFFFFFFFF}) {
        error = "bad record or file size";
        return -1;
    }
    // The sum is the number of the last record: base 2147483647 allows one record and refuses two.
    if (static_cast<std::int64_t>(options.base) + options.records - 1 > std::int64_t{0x7FFFFFFF}) {
        error = "record numbers would pass 2147483647";
        return -1;
    }
    // Rounds up to count a partly filled last file: 250000 records at 100000 per file give 349999
    // / 100000 = 3.
    if ((options.records + options.recordsPerFile - 1) / options.recordsPerFile > 32767) {
        error = "too many data files";
        return -1;
    }
    std::vector<MajorCategory> catalogue = options.catalogue;
    if (catalogue.empty() && parseCatalogueText(builtinCatalogueText(), catalogue, error) != 0)
        return -1;

    const std::string root = dir.empty() ? std::string(".") : dir;
    const std::string configDir = root + "/config", dataDir = root + "/data",
                      userDir = root + "/user";
    std::error_code ec;
    for (const std::string& d : {configDir, dataDir, userDir}) {
        fs::create_directories(d, ec);
        if (ec || !fs::is_directory(d)) {
            error = "cannot create the folder " + d;
            return -1;
        }
    }
    // Checked before the catalogue is written, so a refusal leaves existing files alone; at most
    // the three folders have been created. Only data/ has to be empty.
    if (!fs::is_empty(dataDir, ec) || ec) {
        error = dataDir + " is not empty; choose a new folder or empty it first";
        return -1;
    }
    if (writeCatalogueFile(configDir + "/cat.dat", catalogue) != 0) {
        error = "cannot write " + configDir + "/cat.dat (or a catalogue name does not fit)";
        return -1;
    }
    try {
        FolderPipeline pipeline(options, source, catalogue, dataDir, configDir);
        if (pipeline.run(error) != 0) return -1;
        // The column files of the keyword searches and the number lookup, from the files
        // just written.
        return writeColumnFilesForFolder(root, nullptr, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return -1;
    }
}

}  // namespace zorvik
