// The desktop windows' work: the listing read and the output written by their paths, on a
// thread of its own, so that the window keeps painting and answering meanwhile.
#pragma once

#include "conversion/listing_source.h"
#include "conversion/operating_system.h"
#include "conversion/output_file.h"
#include "window/background_work.h"
#include "window/form1_driver.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace sec2qlm {

class FileWork final : public Form1Files {
public:
    explicit FileWork(OutputSystem& system = systemOutput());
    ~FileWork() override;

    std::optional<Form1Event> read(const request::ReadListing& what, WorkProgress& progress,
                                   std::string& document, std::function<void()> ended) override;
    std::optional<Form1Event> writeDocument(const std::string& path, const std::string& document,
                                            WorkProgress& progress,
                                            std::function<void()> ended) override;
    std::optional<Form1Event> writeListing(const request::WriteListing& what,
                                           WorkProgress& progress,
                                           std::function<void()> ended) override;
    bool finished() const override;
    Form1Event outcome() override;
    void releaseListing() override;

private:
    struct Listing; // the listing read, open between its readings

    void beginOutput(const std::string& path, WorkProgress& progress, std::uint64_t total);
    // Puts the output in place, unless writing it failed.
    void commit();
    // What came of writing the output.
    Form1Event endOutput();

    OutputSystem& system_;
    std::unique_ptr<Listing> listing_;
    std::string path_; // of the output
    WorkProgress* progress_ = nullptr;
    ReadOutcome read_;     // of the reading under way
    WriteOutcome written_; // of the output being written
    std::unique_ptr<OutputFile> output_;
    std::error_code writeError_;
    bool committed_ = false; // the output is in place
    std::string* document_ = nullptr;
    std::function<Form1Event()> outcome_;  // what came of the work, once it has ended
    std::unique_ptr<BackgroundWork> work_; // last: its thread uses the rest
};

} // namespace sec2qlm
