#include "gui/server_test_window.h"

#include <QGridLayout>
#include <QHostAddress>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>

#include "game/codepage.h"

namespace kelvra::gui {

namespace {

// The program's 8-bit texts on the wire, UTF-8 on the screen.
QByteArray ToWire(const QString& text) {
  TCodePageConverter cp;
  std::uint64_t replaced = 0;
  return QByteArray::fromStdString(cp.FromUtf8(text.toStdString(), replaced));
}

QString FromWire(const QByteArray& bytes) {
  TCodePageConverter cp;
  return QString::fromStdString(cp.ToUtf8(bytes.toStdString()));
}

}  // namespace

ServerTestWindow::ServerTestWindow(QWidget* parent, quint16 port)
    : QWidget(parent, Qt::Window), port_(port) {
  setObjectName("server_test");
  setWindowTitle("Game server");
  auto* grid = new QGridLayout(this);
  auto button = [this, grid](const char* text, int row, void (ServerTestWindow::*slot)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString(text).remove('!').toLower());
    connect(b, &QPushButton::clicked, this, slot);
    grid->addWidget(b, row, 1);
    return b;
  };
  button("Connect!", 0, &ServerTestWindow::ConnectToServer);
  name_ = new QLineEdit(this);
  name_->setObjectName("name");
  grid->addWidget(name_, 1, 0);
  button("Auth", 1, &ServerTestWindow::SendAuth);
  text_ = new QLineEdit(this);
  text_->setObjectName("text");
  grid->addWidget(text_, 2, 0);
  button("Send", 2, &ServerTestWindow::SendText);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("memo");
  memo_->setReadOnly(true);
  grid->addWidget(memo_, 3, 0, 1, 2);

  socket_ = new QTcpSocket(this);
  connect(socket_, &QTcpSocket::readyRead, this,
          [this] { memo_->appendPlainText(FromWire(socket_->readAll())); });
  connect(socket_, &QTcpSocket::connected, this, [this] { memo_->appendPlainText("Connected."); });
  connect(socket_, &QTcpSocket::disconnected, this,
          [this] { memo_->appendPlainText("Disconnected."); });
  connect(socket_, &QTcpSocket::errorOccurred, this,
          [this](QAbstractSocket::SocketError) { memo_->appendPlainText(socket_->errorString()); });
  resize(420, 300);
}

ServerTestWindow::~ServerTestWindow() {
  // The socket outlives the memo among the children: no more reports.
  socket_->disconnect(this);
  socket_->abort();
}

void ServerTestWindow::ConnectToServer() {
  socket_->abort();
  // Returns at once; the connected and error signals tell the outcome.
  socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
}

void ServerTestWindow::Write(const QByteArray& bytes) {
  if (socket_->state() != QAbstractSocket::ConnectedState) {
    memo_->appendPlainText("Not connected.");
    return;
  }
  socket_->write(bytes);
}

void ServerTestWindow::SendAuth() {
  Write("auth " + ToWire(name_->text()) + " pass");
}

void ServerTestWindow::SendText() {
  Write(ToWire(text_->text()));
}

}  // namespace kelvra::gui
