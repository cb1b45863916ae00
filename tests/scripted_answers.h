// The answers a test scripts for a window's questions, whatever toolkit asks them.
#pragma once

#include <cstddef>
#include <deque>

namespace sec2qlm::testing {

struct ScriptedAnswers {
    std::deque<bool> replies; // questions of two answers; none left is the second
    std::deque<int> choices;  // questions of three answers; none left is the third

    // The index of the answer to a question of `count` answers.
    std::size_t answerOf(std::size_t count) {
        if (count == 3) {
            if (choices.empty())
                return 2;
            const int choice = choices.front();
            choices.pop_front();
            return static_cast<std::size_t>(choice);
        }
        if (replies.empty())
            return 1;
        const bool reply = replies.front();
        replies.pop_front();
        return reply ? 0 : 1;
    }
};

} // namespace sec2qlm::testing
