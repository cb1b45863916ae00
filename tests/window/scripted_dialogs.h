// File dialogs that answer from a script instead of a person, and keep the questions asked.
#pragma once

#include "window/file_dialogs.h"

#include <QtCore/QList>

#include <deque>
#include <memory>
#include <optional>

namespace sec2qlm::testing {

class ScriptedDialogs final : public FileDialogs {
public:
    // Taken in order by Open and Save alike; nothing (or no answer left) is a cancel.
    std::deque<std::optional<QString>> answers;
    QList<FileRequest> opened;
    QList<FileRequest> saved;

    std::optional<QString> openFile(QWidget*, const FileRequest& request) override {
        opened << request;
        return next();
    }
    std::optional<QString> saveFile(QWidget*, const FileRequest& request) override {
        saved << request;
        return next();
    }

private:
    std::optional<QString> next() {
        if (answers.empty())
            return std::nullopt;
        const bool cancelled = !answers.front().has_value();
        const QString path = answers.front().value_or(QString());
        answers.pop_front();
        return cancelled ? std::nullopt : std::optional(path);
    }
};

// Dialogs that answer the first Open with `listing`.
inline std::unique_ptr<FileDialogs> answeringOpenWith(const QString& listing) {
    auto dialogs = std::make_unique<ScriptedDialogs>();
    dialogs->answers.push_back(listing);
    return dialogs;
}

} // namespace sec2qlm::testing
