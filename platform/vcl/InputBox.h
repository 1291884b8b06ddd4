#pragma once
// The input box: a prompt, an edit that holds the default text (selected, so
// typing replaces it), OK and Cancel. It is a modal form like any other: the
// test driver's modal responders play its user. With no display and no one
// to answer, it is answered as a message box is, with its default button
// (OK, the default text), and reported on stderr.
#include <optional>

#include "platform/text/Ansi.h"

namespace vcl {
// Where the box goes, in screen pixels; a coordinate left out centres the box
// across, or puts its top a third of the way down.
struct TInputBoxPlace {
  std::optional<int> Left;
  std::optional<int> Top;
};

// True on OK with value set to the text; false on Cancel, value unchanged.
bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                const TInputBoxPlace& place = {});
// The text on OK, the default on Cancel.
AnsiString InputBox(const AnsiString& caption, const AnsiString& prompt, const AnsiString& defaultValue);

// The names of the box's parts, for responders and driver paths ("InputBox.Edit").
inline constexpr const char* kInputBoxForm = "InputBox";
inline constexpr const char* kInputBoxPrompt = "Prompt";
inline constexpr const char* kInputBoxEdit = "Edit";
inline constexpr const char* kInputBoxOK = "OKButton";
inline constexpr const char* kInputBoxCancel = "CancelButton";
}  // namespace vcl
