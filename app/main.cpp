// pavessa: the selection window and its report.
#include "application.h"
#include "form1.h"
#include "login_dialog.h"

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    // A server that wants a password none of its own sources gave asks here.
    HostDatabase::setCredentialPrompt(askCredentials);
    return runMainWindow([] { return std::make_unique<TForm1>(); });
}
