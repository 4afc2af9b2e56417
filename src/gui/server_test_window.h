#pragma once

// The game-server test window: "Connect!" opens a TCP connection to port
// 2000 of this machine without waiting for it, "Auth" sends
// "auth <name> pass", "Send" sends the second box's text as it stands, and
// every block received is added to the memo as a line.

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QTcpSocket;

namespace kelvra::gui {

inline constexpr quint16 kGameServerPort = 2000;

class ServerTestWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ServerTestWindow(QWidget* parent = nullptr, quint16 port = kGameServerPort);
  ~ServerTestWindow() override;

  void ConnectToServer();
  void SendAuth();
  void SendText();

  QLineEdit* NameBox() { return name_; }
  QLineEdit* TextBox() { return text_; }
  QPlainTextEdit* Memo() { return memo_; }
  QTcpSocket* Socket() { return socket_; }

 private:
  void Write(const QByteArray& bytes);

  quint16 port_;
  QLineEdit* name_ = nullptr;
  QLineEdit* text_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QTcpSocket* socket_ = nullptr;
};

}  // namespace kelvra::gui
