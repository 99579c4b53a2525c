// pavessa: the selection window and its report.
#include "application.h"
#include "form1.h"

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    return runMainWindow([] { return std::make_unique<TForm1>(); });
}
