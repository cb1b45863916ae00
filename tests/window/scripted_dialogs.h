// File dialogs that answer from a script instead of a person, and keep the questions asked.
#pragma once

#include "tests/scripted_answers.h"
#include "window/qt/dialogs.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <deque>
#include <memory>
#include <optional>

namespace sec2qlm::testing {

class ScriptedDialogs final : public FileDialogs, public ScriptedAnswers {
public:
    // Taken in order by Open and Save alike; nothing (or no answer left) is a cancel.
    std::deque<std::optional<QString>> answers;
    QList<FileRequest> opened;
    QList<FileRequest> saved;
    // Every message shown, and every question asked with its answers.
    QStringList messages;
    QList<MessageIcon> icons; // of the messages
    QStringList questions;
    QStringList defaults; // the answer Enter gives, for each question
    // Questions are put to the user in Qt's own message boxes (and still kept).
    bool realQuestions = false;

    std::optional<QString> openFile(QWidget*, const FileRequest& request) override {
        opened << request;
        return next();
    }
    // Save takes the name it proposes, as a user who presses Enter does.
    bool acceptProposal = false;

    std::optional<QString> saveFile(QWidget*, const FileRequest& request) override {
        saved << request;
        if (acceptProposal)
            return request.fileName;
        return next();
    }

    void showMessage(QWidget*, const QString& text, MessageIcon icon) override {
        messages << text;
        icons << icon;
    }
    // Two answers take a reply, three a choice.
    std::size_t ask(QWidget* parent, const QString& text, const QStringList& answers,
                    std::size_t byDefault) override {
        // Kept as the user reads them, without the marks of their access keys.
        questions << text + " [" + QString(answers.join("/")).remove('&') + "]";
        defaults << QString(answers.value(static_cast<qsizetype>(byDefault))).remove('&');
        if (realQuestions)
            return QtFileDialogs().ask(parent, text, answers, byDefault);
        return answerOf(static_cast<std::size_t>(answers.size()));
    }

    // Taken in order by each question for a line of text; nothing is a cancel.
    std::deque<std::optional<QString>> texts;
    QStringList prompts;
    std::optional<QString> askText(QWidget*, const QString& title, const QString& prompt,
                                   const QString&) override {
        prompts << title + ": " + prompt;
        if (texts.empty())
            return std::nullopt;
        const std::optional<QString> text = texts.front();
        texts.pop_front();
        return text;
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
