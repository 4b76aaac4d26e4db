#pragma once
// A shell redraws its prompt after a window-size change and may start that output with a line
// holding only "%" (optional CR, LF, "%", blanks, optional CR, LF). Text that arrives shortly
// after a resize loses that line when it starts with it.
#include <chrono>
#include <string_view>

namespace mk {

// How long after a successful resize the rule applies.
inline constexpr std::chrono::milliseconds kResizeEchoWindow{400};

// `text` without the artefact at its very start; unchanged when it does not start with the
// whole artefact (also when the text ends inside it).
std::string_view strip_resize_echo(std::string_view text);

}  // namespace mk
