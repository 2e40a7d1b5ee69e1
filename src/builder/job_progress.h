#pragma once
// The builder jobs' three progress counters: plain values written by a running job and
// read by the builder page's one-second timer (or the terminal's progress bar).
//
// Ownership: whoever starts a job owns the counters it reports into and hands them to the job
// (the builder page has its own, shared with the job threads it starts; the command-line
// builder has its own; tests make their own). The counters outlive the job.
// Threads: one job writes them at a time; any thread reads them.
#include <atomic>
#include <cstdint>

namespace zorvik {

struct JobProgress {
    std::atomic<std::int32_t> keywords{0};  // "已处理关键字："
    std::atomic<std::int32_t> records{0};  // "已处理记录数：" (record index in the current file)
    std::atomic<std::int32_t> files{0};  // "已处理文件数：" (index of the current file)
};

// The numbering base the marketing store requires; the original tool started at 82285842.
inline constexpr std::uint32_t kDefaultNumberingBase = 11000001;
inline constexpr std::uint32_t kLegacyNumberingBase = 82285842;

}  // namespace zorvik
