// The start-up baseline: a bare Qt window of the client's size that, once its event loop
// runs, sends the same four bytes to 127.0.0.1:10000 with a plain socket.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(832, 352);
    window.show();
    int fd = -1;
    QTimer::singleShot(0, [&fd] {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(10000);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            const char hello[] = {1, 0, 1, 4};
            (void)::send(fd, hello, sizeof hello, MSG_NOSIGNAL);
        }
    });
    return QApplication::exec();
}
