// Answers the next modal dialog that the code under test opens on this
// thread, from inside the dialog's own message loop: once it shows, the
// answer is sent to it as the command of a button, as a click would.
//
//   ModalDialogAnswer answer(IDOK);
//   plugin->ShowPreferences();        // returns once the answer has closed it
//   EXPECT_TRUE(answer.Answered());
//   EXPECT_EQ(answer.Owner(), host.Window());
#pragma once

#include <windows.h>

#include <string>

class ModalDialogAnswer {
 public:
  explicit ModalDialogAnswer(WORD command);
  ~ModalDialogAnswer();
  ModalDialogAnswer(const ModalDialogAnswer&) = delete;
  ModalDialogAnswer& operator=(const ModalDialogAnswer&) = delete;

  bool Answered() const { return answered; }
  HWND Owner() const { return owner; }
  const std::string& Title() const { return title; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Answer();

  WORD command;
  HWND messenger = nullptr;
  bool answered = false;
  HWND owner = nullptr;
  std::string title;
  int attempts = 0;
};
