// pavessa: the selection window and its report.
#include "application.h"
#include "form1.h"
#include "temporary_folder.h"

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Answered before any window system is needed, so they work over ssh too.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pavessa %s\n", PAVESSA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Uso: pavessa [opções do Qt]\n"
                        "\n"
                        "Abre a janela do relatório \"Produtos - PIS/COFINS\" sobre o alias TAVORIN.\n"
                        "  --help       mostra esta ajuda\n"
                        "  --version    mostra a versão\n"
                        "\n"
                        "Sem janela: pavessa-report (veja pavessa-report --help).\n");
            return 0;
        }
    }
    settleTemporaryFolder();
    Application app(argc, argv);
    return runMainWindow([] { return std::make_unique<TForm1>(std::make_unique<HostReport>()); });
}
