// What the install sequence tells the one who watches it (the window) as it
// goes, and the one thing it asks of it: to catch up with its messages, so
// that it goes on answering (and can take a close) while the sequence works.
#pragma once

#include <string>

class install_view {
  public:
    // The status line's text.
    virtual void status(const wchar_t* text) = 0;
    // The progress bar's fill, in twips from its left.
    virtual void fill(int twips) = 0;
    // Lets the window handle every message that is waiting; may end the
    // program when the window was closed meanwhile.
    virtual void catch_up() = 0;
    // The installation is complete: says so where that is seen, and closes.
    virtual void installed() = 0;
    // The installation failed; text is the error box's whole text, which
    // the log keeps whether or not the box is shown.
    virtual void failed(const std::wstring& text) = 0;

  protected:
    ~install_view() = default;
};
