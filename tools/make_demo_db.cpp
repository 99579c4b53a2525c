// pavessa-make-demo-db: writes a made-up but realistic host database (SQLite,
// or a folder of Paradox tables) for demos, tests and benchmarks. The same
// seed always gives the same data.

#include "host_schema.h"
#include "paradox_writer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// splitmix64: tiny, and the same numbers on every compiler and library,
// which std's distributions do not promise.
class Rng
{
public:
    // Zero is as good a seed as another, because next() adds its constant before mixing.
    explicit Rng(std::uint64_t seed) : m_state(seed) {}

    // The state moves by a fixed odd step and only a copy of it is scrambled, so it passes through
    // all 2^64 values before it repeats.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The shift keeps the top 53 bits, as many as a double holds exactly, and 9007199254740992 is
    // 2^53. The largest result is therefore 1 - 2^-53, never 1.0.
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    // A count of zero or less gives 0 without a draw, so the stream does not move in that case.
    int below(int n) { return n <= 0 ? 0 : int(next() % std::uint64_t(n)); }
    // between(3, 6) is 3 + below(4), so 3 to 6. If `hi` is below `lo` the result is `lo`.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); } // both ends included
    // Takes one draw whatever `p` is. Since unit() stays below 1, a `p` of 1 always succeeds and a
    // `p` of 0 never does.
    bool chance(double p) { return unit() < p; }
    template<typename T>
    const T &pick(const std::vector<T> &items)
    {
        // The list must have at least one item: below(0) returns 0, and there would be no items[0]
        // to refer to.
        return items[size_t(below(int(items.size())))];
    }
    template<typename T>
    void shuffle(std::vector<T> &items)
    {
        // Fisher-Yates from the end: slot i - 1 is swapped with one of the first i slots, itself
        // included, which takes n - 1 draws for n items. std::shuffle would not do here, as its
        // result may differ from one library to the next.
        for (size_t i = items.size(); i > 1; --i)
            std::swap(items[i - 1], items[size_t(below(int(i)))]);
    }

private:
    // The whole state of a stream. Equal seeds give equal data only while the same calls are made
    // in the same order, so an added draw changes all that follows it.
    std::uint64_t m_state;
};

// Money, to the cent: 7.4925 becomes 749 / 100 = 7.49.
double round2(double v) { return std::round(v * 100.0) / 100.0; }
// Weights, to the gram: 1.23456 becomes 1235 / 1000 = 1.235.
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// ---------------------------------------------------------------- catalogue

enum class Regime { NonCumulative, Zero };

// One kind of goods, from which makeProducts() derives a product for each pair of brand and size:
// 3 brands in 3 sizes make 9 products. The rows in categories() fill the members by position, so a
// member added or moved here must be added or moved in each row too.
struct Category {
    const char *base;
    // If this list or `sizes` were empty, the category would yield no products at all.
    std::vector<const char *> brands;
    std::vector<const char *> sizes;
    const char *ncm; // written with dots; some products store it without
    // Decides the PIS and COFINS rates, which makeProducts() sets as a pair.
    Regime regime;
    double icms;       // rate inside the state
    bool substitution; // goods usually under substitution tax
    bool exempt;       // ICMS exempt produce
    // Whole numbers that bound the shelf price. The draw is rounded down and cents are added, so 4
    // to 24 gives prices from 4.29 to 23.99.
    double priceLo, priceHi;
    bool byWeight; // sold by the kilo: fractional quantities
};

// The order of the rows is part of the data: it fixes the order of the draws in makeProducts() and
// each product's categoryIndex, which in turn picks its suppliers. Adding, moving or removing a
// row changes what a given seed produces.
const std::vector<Category> &categories()
{
    using R = Regime;
    // Static, because each Product keeps a pointer to its row for the whole run.
    static const std::vector<Category> list = {
        {"Açúcar Cristal",
         {"Mourão", "Marujas", "Jacirema"},
         {"1kg", "2kg", "5kg"},
         "1701.99.00",
         R::NonCumulative,
         7,
         false,
         false,
         4,
         24,
         false},
        {"Açúcar Refinado",
         {"Mourão", "Da Várzea"},
         {"1kg"},
         "1701.99.00",
         R::NonCumulative,
         7,
         false,
         false,
         4,
         7,
         false},
        {"Café Torrado e Moído",
         {"Moinhão", "Bertolla", "4 Rincões", "Café do Coreto"},
         {"250g", "500g"},
         "0901.21.00",
         R::NonCumulative,
         7,
         false,
         false,
         9,
         28,
         false},
        {"Café Solúvel",
         {"Nobrecafé", "Bertolla"},
         {"100g", "200g"},
         "2101.11.10",
         R::NonCumulative,
         18,
         false,
         false,
         12,
         30,
         false},
        {"Óleo de Soja",
         {"Lirae", "Sojal", "Coopalma"},
         {"900ml"},
         "1507.90.11",
         R::Zero,
         7,
         false,
         false,
         6,
         10,
         false},
        {"Azeite de Oliva Extra Virgem",
         {"Galhardo", "Olivedo", "Borralho"},
         {"250ml", "500ml"},
         "1509.20.00",
         R::NonCumulative,
         18,
         false,
         false,
         19,
         49,
         false},
        {"Arroz Branco Tipo 1",
         {"Tio Bené", "Camará", "Panela Cheia"},
         {"1kg", "5kg"},
         "1006.30.21",
         R::Zero,
         7,
         false,
         false,
         5,
         32,
         false},
        {"Arroz Parboilizado",
         {"Tio Bené", "Camará"},
         {"1kg", "5kg"},
         "1006.30.11",
         R::Zero,
         7,
         false,
         false,
         5,
         30,
         false},
        {"Feijão Carioca Tipo 1",
         {"Camará", "Bomcaldo", "Vagem Boa"},
         {"1kg"},
         "0713.33.19",
         R::Zero,
         7,
         false,
         false,
         6,
         11,
         false},
        {"Feijão Preto Tipo 1", {"Camará", "Bomcaldo"}, {"1kg"}, "0713.33.29", R::Zero, 7, false, false, 6, 11, false},
        {"Macarrão Espaguete",
         {"Rosalva", "Tavila", "Bardella", "Dona Zilá"},
         {"500g", "1kg"},
         "1902.19.00",
         R::NonCumulative,
         12,
         false,
         false,
         3,
         14,
         false},
        {"Farinha de Trigo Tipo 1",
         {"Dona Zilá", "Rosalva", "Iara"},
         {"1kg", "5kg"},
         "1101.00.10",
         R::Zero,
         7,
         false,
         false,
         4,
         25,
         false},
        {"Farinha de Mandioca Torrada",
         {"Yobi", "Kozumi"},
         {"500g"},
         "1106.20.00",
         R::Zero,
         7,
         false,
         false,
         4,
         9,
         false},
        {"Leite Integral UHT",
         {"Jacarandira", "Valelac", "Serralat", "Berço"},
         {"1L"},
         "0401.20.10",
         R::Zero,
         7,
         false,
         false,
         4,
         8,
         false},
        {"Leite Condensado",
         {"Donzela", "Valelac", "Jacarandira"},
         {"395g"},
         "0402.99.00",
         R::NonCumulative,
         18,
         false,
         false,
         5,
         9,
         false},
        {"Creme de Leite",
         {"Pradé", "Valelac"},
         {"200g"},
         "0402.99.00",
         R::NonCumulative,
         18,
         false,
         false,
         3,
         6,
         false},
        {"Iogurte Natural",
         {"Pradé", "Frisalva", "Brio"},
         {"170g"},
         "0403.20.00",
         R::NonCumulative,
         18,
         false,
         false,
         2,
         5,
         false},
        {"Queijo Muçarela Fatiado",
         {"Serraboa", "Régio", "Itaquá"},
         {"150g"},
         "0406.10.10",
         R::Zero,
         12,
         false,
         false,
         8,
         16,
         false},
        {"Manteiga com Sal",
         {"Navegação", "Régio", "Itaobé"},
         {"200g"},
         "0405.10.00",
         R::Zero,
         12,
         false,
         false,
         12,
         22,
         false},
        {"Margarina com Sal",
         {"Suavy", "Doralice", "Cremília"},
         {"250g", "500g"},
         "1517.10.00",
         R::NonCumulative,
         18,
         false,
         false,
         5,
         12,
         false},
        {"Presunto Cozido Fatiado",
         {"Sertã", "Faisão", "Roçado"},
         {"200g"},
         "1602.41.00",
         R::NonCumulative,
         12,
         false,
         false,
         6,
         12,
         false},
        {"Salsicha Hot Dog",
         {"Sertã", "Faisão", "Roçado"},
         {"500g"},
         "1601.00.00",
         R::NonCumulative,
         12,
         false,
         false,
         7,
         13,
         false},
        {"Frango Congelado Inteiro",
         {"Roçado", "Sertã", "Faisão"},
         {"kg"},
         "0207.12.00",
         R::Zero,
         7,
         false,
         false,
         9,
         14,
         true},
        {"Carne Moída de Patinho", {"Boizão", "Frigel"}, {"kg"}, "0201.30.00", R::Zero, 7, false, false, 32, 46, true},
        {"Banana Nanica", {"Hortival"}, {"kg"}, "0803.90.00", R::Zero, 0, false, true, 4, 7, true},
        {"Tomate Italiano", {"Hortival"}, {"kg"}, "0702.00.00", R::Zero, 0, false, true, 6, 11, true},
        {"Batata Lavada", {"Hortival"}, {"kg"}, "0701.90.00", R::Zero, 0, false, true, 4, 8, true},
        {"Ovos Brancos Grandes",
         {"Capoeirinha", "Granja Okubara"},
         {"dúzia", "30 unidades"},
         "0407.21.00",
         R::Zero,
         0,
         false,
         true,
         9,
         25,
         false},
        {"Pão de Forma Tradicional",
         {"Miolinho", "Wendhaus", "Valmonti"},
         {"400g", "500g"},
         "1905.90.10",
         R::NonCumulative,
         7,
         false,
         false,
         6,
         12,
         false},
        {"Biscoito Recheado Chocolate",
         {"Travessos", "Brincadeira", "Beltramo"},
         {"126g", "140g"},
         "1905.31.00",
         R::NonCumulative,
         18,
         false,
         false,
         2,
         5,
         false},
        {"Biscoito Cream Cracker",
         {"Vitalina", "Marivan", "Itaguê"},
         {"200g", "350g"},
         "1905.31.00",
         R::NonCumulative,
         18,
         false,
         false,
         3,
         7,
         false},
        {"Achocolatado em Pó",
         {"Cacauzinho", "Tobby"},
         {"370g", "800g"},
         "1806.90.00",
         R::NonCumulative,
         18,
         true,
         false,
         7,
         18,
         false},
        {"Chocolate ao Leite",
         {"Cacava", "Moleque", "Pradé"},
         {"90g"},
         "1806.32.10",
         R::NonCumulative,
         18,
         true,
         false,
         5,
         9,
         false},
        {"Maionese Tradicional",
         {"Mendell's", "Quitute", "Kranz"},
         {"250g", "500g"},
         "2103.90.11",
         R::NonCumulative,
         18,
         false,
         false,
         5,
         14,
         false},
        {"Molho de Tomate Tradicional",
         {"Quitute", "Tomatela", "Fabrini"},
         {"300g", "340g"},
         "2103.20.10",
         R::NonCumulative,
         18,
         false,
         false,
         2,
         5,
         false},
        {"Extrato de Tomate",
         {"Tamanduá", "Quitute"},
         {"140g", "340g"},
         "2002.90.00",
         R::NonCumulative,
         18,
         false,
         false,
         3,
         9,
         false},
        {"Sal Refinado Iodado",
         {"Garça", "Preá", "Mourão"},
         {"1kg"},
         "2501.00.20",
         R::Zero,
         7,
         false,
         false,
         2,
         5,
         false},
        {"Vinagre de Álcool",
         {"Torreão", "Lusitão"},
         {"750ml"},
         "2209.00.00",
         R::NonCumulative,
         18,
         false,
         false,
         2,
         5,
         false},
        {"Refrigerante Cola",
         {"Cola-Mirim", "Bubbo"},
         {"350ml lata", "2L"},
         "2202.10.00",
         R::Zero,
         18,
         true,
         false,
         3,
         12,
         false},
        {"Refrigerante Guaraná",
         {"Amazonita", "Kauã", "Lully"},
         {"350ml lata", "2L"},
         "2202.10.00",
         R::Zero,
         18,
         true,
         false,
         3,
         10,
         false},
        {"Suco de Uva Integral",
         {"Matinal", "Casa de Lívio"},
         {"1,5L"},
         "2009.61.00",
         R::NonCumulative,
         18,
         true,
         false,
         14,
         24,
         false},
        {"Água Mineral sem Gás",
         {"Límpida", "Serralba", "Fontenova"},
         {"500ml", "1,5L"},
         "2201.10.00",
         R::Zero,
         18,
         true,
         false,
         1,
         4,
         false},
        {"Cerveja Pilsen",
         {"Zulk", "Bravana", "Itapiruna", "Legítima"},
         {"350ml lata", "600ml"},
         "2203.00.00",
         R::Zero,
         25,
         true,
         false,
         3,
         11,
         false},
        {"Aguardente de Cana",
         {"Ypuã", "37", "Velho Canavieiro"},
         {"965ml"},
         "2208.40.00",
         R::Zero,
         25,
         true,
         false,
         12,
         30,
         false},
        {"Sabão em Pó",
         {"Alvi", "Lavax Jurê", "Reluzente"},
         {"800g", "1,6kg"},
         "3402.20.00",
         R::NonCumulative,
         18,
         false,
         false,
         12,
         35,
         false},
        {"Detergente Líquido",
         {"Jurê", "Lavol", "Sulino"},
         {"500ml"},
         "3402.20.00",
         R::NonCumulative,
         18,
         false,
         false,
         2,
         4,
         false},
        {"Água Sanitária",
         {"Qbela", "Jurê"},
         {"1L", "2L"},
         "2828.90.11",
         R::NonCumulative,
         18,
         false,
         false,
         3,
         8,
         false},
        {"Amaciante de Roupas",
         {"Fofy", "Macieza", "Jurê"},
         {"2L"},
         "3809.91.90",
         R::NonCumulative,
         18,
         false,
         false,
         9,
         25,
         false},
        {"Papel Higiênico Folha Dupla",
         {"Neblina", "Plumagem", "Folhar"},
         {"4 rolos", "12 rolos"},
         "4818.10.00",
         R::NonCumulative,
         18,
         false,
         false,
         5,
         26,
         false},
        {"Creme Dental",
         {"Dentalva", "Risonho", "Bem Perto"},
         {"70g", "90g"},
         "3306.10.00",
         R::Zero,
         18,
         true,
         false,
         3,
         8,
         false},
        {"Sabonete em Barra",
         {"Suavê", "Lís", "Germix", "Florisa"},
         {"85g", "90g"},
         "3401.11.90",
         R::Zero,
         18,
         true,
         false,
         2,
         6,
         false},
        {"Xampu",
         {"Fiora", "Bellene", "Elsia"},
         {"325ml", "400ml"},
         "3305.10.00",
         R::Zero,
         25,
         true,
         false,
         11,
         26,
         false},
        {"Desodorante Aerossol",
         {"Brisona", "Alvea", "Suavê"},
         {"150ml"},
         "3307.20.10",
         R::Zero,
         25,
         true,
         false,
         11,
         19,
         false},
        {"Álcool Líquido 70%",
         {"Tibá", "Santa Clotilde"},
         {"1L"},
         "2207.10.90",
         R::Zero,
         18,
         true,
         false,
         7,
         12,
         false},
        {"Pilha Alcalina AA",
         {"Forçavolt", "Raiobox", "Energim"},
         {"2 unidades", "4 unidades"},
         "8506.10.19",
         R::NonCumulative,
         18,
         true,
         false,
         9,
         30,
         false},
        {"Lâmpada LED 9W Branca",
         {"Lumenal", "Clarux", "Elvig"},
         {"bivolt"},
         "8539.50.00",
         R::NonCumulative,
         18,
         true,
         false,
         9,
         20,
         false},
        {"Ração para Cães Adultos",
         {"Farejo", "Dourado", "Super Cão"},
         {"1kg", "10,1kg"},
         "2309.10.00",
         R::NonCumulative,
         18,
         false,
         false,
         14,
         140,
         false},
        {"Fósforo Longo",
         {"Acende Já", "Bortolazzi"},
         {"10 caixas"},
         "3605.00.00",
         R::NonCumulative,
         18,
         false,
         false,
         4,
         8,
         false},
        {"Esponja de Limpeza Dupla Face",
         {"Esfrega-Bem", "Bettarello"},
         {"3 unidades"},
         "3921.13.90",
         R::NonCumulative,
         18,
         false,
         false,
         3,
         8,
         false},
        {"Leite em Pó Integral",
         {"Berço", "Itaobé", "Jacarandira"},
         {"380g", "800g"},
         "0402.21.10",
         R::Zero,
         7,
         false,
         false,
         16,
         42,
         false},
        {"Fermento em Pó Químico",
         {"Realce", "Dona Zilá"},
         {"100g"},
         "2102.30.00",
         R::NonCumulative,
         18,
         false,
         false,
         3,
         7,
         false},
        {"Gelatina em Pó Morango",
         {"Realce", "Dr. Amâncio"},
         {"20g"},
         "2106.90.90",
         R::NonCumulative,
         18,
         false,
         false,
         1,
         3,
         false},
        {"Milho Verde em Conserva",
         {"Quitute", "Dileta", "Bonvalle"},
         {"170g"},
         "2005.80.00",
         R::NonCumulative,
         18,
         false,
         false,
         3,
         6,
         false},
        {"Sardinha em Óleo",
         {"Nunes da Rocha", "Palmeiral"},
         {"125g"},
         "1604.13.10",
         R::NonCumulative,
         12,
         false,
         false,
         5,
         9,
         false},
        {"Atum Sólido em Óleo",
         {"Nunes da Rocha", "Palmeiral"},
         {"170g"},
         "1604.14.10",
         R::NonCumulative,
         18,
         false,
         false,
         9,
         16,
         false},
        {"Aveia em Flocos Finos",
         {"Cerealto", "Yobi"},
         {"170g", "450g"},
         "1104.12.00",
         R::NonCumulative,
         18,
         false,
         false,
         4,
         12,
         false},
        {"Guardanapo de Papel",
         {"Finno", "Folhar"},
         {"50 unidades"},
         "4818.30.00",
         R::NonCumulative,
         18,
         false,
         false,
         2,
         5,
         false},
        {"Saco para Lixo 50L",
         {"Pratic Roll", "Ensacox"},
         {"10 unidades"},
         "3923.21.90",
         R::NonCumulative,
         18,
         false,
         false,
         5,
         11,
         false},
        {"Limpador Multiuso",
         {"Ágil", "Jurê"},
         {"500ml"},
         "3402.20.00",
         R::NonCumulative,
         18,
         false,
         false,
         4,
         9,
         false},
        {"Pão de Queijo Congelado",
         {"Forno da Serra", "Zás Trás"},
         {"400g", "1kg"},
         "1905.90.90",
         R::NonCumulative,
         12,
         false,
         false,
         9,
         29,
         false},
        {"Linguiça Toscana",
         {"Sertã", "Roçado", "Matinal"},
         {"kg"},
         "1601.00.00",
         R::NonCumulative,
         12,
         false,
         false,
         17,
         26,
         true},
        {"Alcatra Bovina", {"Boizão", "Frigel"}, {"kg"}, "0201.30.00", R::Zero, 7, false, false, 39, 55, true},
        {"Cebola Nacional", {"Hortival"}, {"kg"}, "0703.10.19", R::Zero, 0, false, true, 3, 7, true},
        {"Fralda Descartável G",
         {"Pituca", "Abracinho", "NenêFofo"},
         {"36 unidades"},
         "9619.00.00",
         R::Zero,
         18,
         true,
         false,
         45,
         80,
         false},
    };
    return list;
}

// The ICMS treatment of a product or of one of its tax rows. Only Tributado gives a sales item a
// rate; with the others its rate and base are 0.
enum Tributo { Tributado, Subst, Isento, NaoTributado };

const char *tributoText(Tributo t)
{
    switch (t) {
    case Tributado: return "Tributado";
    case Subst: return "Subst. Tributária";
    case Isento: return "Isento";
    case NaoTributado: return "Não Tributado";
    }
    // Reached only with a value outside the enum. The switch has no default, so a compiler can
    // warn when a new enumerator lacks its case.
    return "";
}

// One catalogue entry. The functions that write tax rows, sales and purchases all take their rates
// and prices from here, which keeps the tables consistent with each other.
struct Product {
    std::string code;
    std::string name;
    std::string ncm;
    const Category *category;
    // Position in categories(). writePurchases() takes it modulo the number of makers to assign
    // product lines, and writeTaxRows() turns it into a two-digit class.
    int categoryIndex;
    double pis, cofins;
    double icms;      // rate of its first tax row
    double reduction; // ICMS base reduction, percent
    Tributo tributo;  // first tax row's
    // False for about 2 products in 100. They get no row in APRDTRIB but are still sold and bought
    // like the rest.
    bool hasTaxRows;
    double price; // shelf price at the start of the period
};

// "1701.99.00" becomes "17019900".
std::string digitsOnly(const char *text)
{
    std::string out;
    for (const char *p = text; *p; ++p)
        if (*p >= '0' && *p <= '9')
            out += *p;
    return out;
}

// EAN-13 with a valid check digit, as barcode-coded products carry.
std::string ean13(Rng &rng)
{
    // Three fixed digits and nine drawn ones make up the twelve that the check digit is computed
    // from.
    std::string code = "789";
    while (code.size() < 12)
        code += char('0' + rng.below(10));
    int sum = 0;
    // The weights run 1, 3, 1, 3 from the left; `i` starts at 0, so the odd indexes are the
    // tripled ones.
    for (size_t i = 0; i < 12; ++i)
        sum += (code[i] - '0') * (i % 2 ? 3 : 1);
    // A sum of 87 gives 10 - 7 = 3. A sum of 90 gives 10 - 0 = 10, which the outer modulo turns
    // into 0 so that it stays one digit.
    code += char('0' + (10 - sum % 10) % 10);
    return code;
}

// Builds the products category by category, shuffles them, and only then hands out codes, so codes
// rise in the shuffled order. That order matters later too: sales favour the front of the list.
// writeTaxRows() goes on with the same stream, so one draw more or less here also changes the tax
// rows.
std::vector<Product> makeProducts(Rng &rng)
{
    std::vector<Product> products;
    const auto &cats = categories();
    for (size_t c = 0; c < cats.size(); ++c) {
        const Category &cat = cats[c];
        for (const char *brand : cat.brands) {
            for (const char *size : cat.sizes) {
                Product p;
                p.name = std::string(cat.base) + ' ' + brand + ' ' + size;
                p.category = &cat;
                p.categoryIndex = int(c);
                p.ncm = rng.chance(0.35) ? std::string(cat.ncm) : digitsOnly(cat.ncm);
                // `p` starts with its numbers unset, so each regime must set both rates here; a
                // new regime needs its own case. The low rates go together, as do the high ones,
                // and no product mixes them.
                switch (cat.regime) {
                case Regime::NonCumulative:
                    // A branch registered under the presumed-profit regime.
                    if (rng.chance(0.12)) {
                        p.pis = 0.65;
                        p.cofins = 3;
                    } else {
                        p.pis = 1.65;
                        p.cofins = 7.6;
                    }
                    break;
                // This case takes no draw, so moving a category from one regime to the other
                // shifts all later draws.
                case Regime::Zero:
                    p.pis = 0;
                    p.cofins = 0;
                    break;
                }
                p.icms = cat.icms;
                // Drawn only for goods at 18. The exact comparison works because the rate is
                // copied unchanged from a whole number in the table.
                if (p.icms == 18 && rng.chance(0.08))
                    p.icms = 17;
                p.hasTaxRows = !rng.chance(0.02);
                // The draws stay in this order, so the demo data stays as it was.
                if (cat.exempt)
                    p.tributo = Isento;
                else if (!p.hasTaxRows)
                    p.tributo = Tributado; // NOLINT(bugprone-branch-clone)
                else if (cat.substitution ? rng.chance(0.55) : rng.chance(0.02))
                    p.tributo = Subst;
                else if (rng.chance(0.03))
                    p.tributo = NaoTributado;
                else
                    p.tributo = Tributado;
                // The zero carries through: both the interstate rate of the tax rows and the rate
                // of purchases test for it and become 0 as well.
                if (p.tributo == Isento || p.tributo == NaoTributado)
                    p.icms = 0;
                // Has to come after the treatment and the rate are final, as only taxed goods
                // still at 18 qualify, and the others take no draw. With 33.33 a total of 100.00
                // leaves a base of 66.67.
                p.reduction = (p.tributo == Tributado && p.icms == 18 && rng.chance(0.1)) ? 33.33 : 0;
                const double cents[] = {0.99, 0.49, 0.90, 0.79, 0.29};
                // Rounding down drops the drawn fraction, so each price ends in one of the five
                // listed. With bounds 4 and 24 and a draw of 0.5 the whole part is 4 + 10 = 14.
                p.price = std::floor(cat.priceLo + (cat.priceHi - cat.priceLo) * rng.unit()) + cents[rng.below(5)];
                products.push_back(p);
            }
        }
    }
    // Register order, and so codes, shuffled: the catalogue grew over the years.
    rng.shuffle(products);
    int number = 0;
    int kits = 0;
    for (Product &p : products) {
        // Goes up by 1 to 25 for each product, including those that end up with another kind of
        // code, so the numeric codes never repeat and have gaps. A few hundred products stay well
        // within six digits.
        number += 1 + rng.below(25);
        if (rng.chance(0.03))
            p.code = ean13(rng);
        else if (rng.chance(0.02)) {
            char buf[24];
            // `kits` is raised first and then multiplied, so the numbers run 0007, 0014, 0021.
            // They differ from kit to kit whatever letter from A to F is drawn.
            std::snprintf(buf, sizeof buf, "KIT%04d-%c", ++kits * 7, char('A' + rng.below(6)));
            p.code = buf;
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%06d", number);
            p.code = buf;
        }
    }
    return products;
}

// ---------------------------------------------------------------- SQLite

class Database
{
public:
    // Creates the file if it is missing and opens it as it is if it exists. Failure throws, so a
    // constructed Database has an open handle until close().
    explicit Database(const std::string &path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            // SQLite normally gives a handle even when opening fails, and the message belongs to
            // it. The text is copied before the handle is closed; a null handle means there was no
            // memory for one.
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            // The destructor does not run when the constructor throws, so the handle has to be
            // closed here.
            sqlite3_close(m_db);
            throw std::runtime_error(message);
        }
    }
    // After a successful close() the handle is null, which sqlite3_close() ignores. An error here
    // goes unreported, so a caller that must know whether closing worked calls close() first.
    ~Database() { sqlite3_close(m_db); }
    // A copy would share the handle, and both objects would close it.
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Takes several statements in one string, which is how the whole schema and all the indexes
    // are run, and stops at the first one that fails.
    void exec(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // SQLite allocated this message, so it is copied into a string and freed before the
            // throw.
            const std::string message = error ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
    sqlite3 *handle() const { return m_db; }
    // SQLite refuses to close while a prepared statement is still open, so each Insert on this
    // database must be gone first. The write functions see to that by keeping theirs local.
    void close()
    {
        if (sqlite3_close(m_db) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        // Cleared only on success; after a refusal the destructor still has the handle and tries
        // again.
        m_db = nullptr;
    }

private:
    sqlite3 *m_db = nullptr;
};

// A prepared INSERT whose values are bound by position, then written by insert().
class Insert
{
public:
    // Keeps only the handle, so the Database must outlive this object and stay open while it
    // exists.
    Insert(Database &db, const char *sql) : m_db(db.handle())
    {
        // The -1 reads the SQL up to its terminating zero. The persistent flag tells SQLite that
        // the statement will be kept and run many times, here once per row.
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    ~Insert() { sqlite3_finalize(m_stmt); }
    Insert(const Insert &) = delete;
    Insert &operator=(const Insert &) = delete;

    // The text must stay alive until insert(): it is not copied.
    Insert &text(const std::string &v) { return text(v.c_str(), int(v.size())); }
    // A null pointer is stored as NULL, so a caller can pass an optional value without a branch of
    // its own. A size of -1 takes the text up to its terminating zero.
    Insert &text(const char *v, int size = -1)
    {
        // SQLite numbers parameters from 1, so the column is raised before use. Only one of the
        // two branches runs, so it goes up once per value.
        check(v ? sqlite3_bind_text(m_stmt, ++m_column, v, size, SQLITE_STATIC)
                : sqlite3_bind_null(m_stmt, ++m_column));
        return *this;
    }
    Insert &integer(std::int64_t v)
    {
        check(sqlite3_bind_int64(m_stmt, ++m_column, v));
        return *this;
    }
    Insert &real(double v)
    {
        check(sqlite3_bind_double(m_stmt, ++m_column, v));
        return *this;
    }
    void insert()
    {
        // An INSERT gives back no rows, so any result other than SQLITE_DONE is an error, for
        // example a violated key.
        if (sqlite3_step(m_stmt) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        // The reset readies the statement for the next row but keeps the bound values. Each row
        // must therefore bind all its columns, as one left out would repeat the value of the row
        // before.
        sqlite3_reset(m_stmt);
        m_column = 0;
    }

private:
    // Also catches a row with too many values: binding past the last placeholder is an error in
    // SQLite.
    void check(int rc) const
    {
        if (rc != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    // Number of the last parameter bound in the current row, 0 before the first.
    int m_column = 0;
};

// Columns of the business's tables that the report does not read, each
// after the one it follows there.
std::vector<std::pair<const char *, QString>> otherColumns(const HostSchema::Table &table)
{
    // Tables are compared by address, so a copy of a HostSchema table would match none of these
    // and get no extra columns. The INSERTs in the write functions name no columns: the order that
    // results here must be the order in which they bind their values.
    if (&table == &HostSchema::documents(Movement::Sales))
        return {{"CONTROLE", QStringLiteral("NUM_NF INTEGER")},
                {"CONTROLE", QStringLiteral("SERIE VARCHAR(3)")},
                {"DT_EMISS", QStringLiteral("COD_CLIENTE INTEGER")},
                {"DT_EMISS", QStringLiteral("COD_VENDEDOR INTEGER")},
                {"DT_EMISS", QStringLiteral("FORMA_PAGTO VARCHAR(20)")}};
    if (&table == &HostSchema::items(Movement::Sales))
        return {{"CONTROLE", QStringLiteral("ITEM INTEGER NOT NULL")}};
    if (&table == &HostSchema::items(Movement::Purchases))
        return {{"COD_FORNEC", QStringLiteral("ITEM INTEGER NOT NULL")}};
    return {};
}

// The host's tables with their keys, as the business's database has them.
std::string schema()
{
    QString sql;
    for (const HostSchema::Table &table : HostSchema::tables()) {
        HostSchema::TableStyle style;
        style.primaryKey = true;
        // SQLite lets most primary key columns hold NULL unless they are declared NOT NULL.
        style.keysNotNull = true;
        style.after = otherColumns(table);
        // The semicolon separates the statements, as they all go to Database::exec() in one
        // string.
        sql += HostSchema::createTable(table, style) + QStringLiteral(";\n");
    }
    return sql.toStdString();
}

// Built after loading: one sort per index instead of updates on every insert.
// The host's own: a product's tax rows, documents by date, items by document.
std::string indexes()
{
    QString sql;
    for (const HostSchema::Table &table : HostSchema::tables()) {
        // The three tests are independent, so a table gets one index for each that holds, or none.
        if (table.lookup)
            sql += HostSchema::createIndex(table, {table.lookup}) + QStringLiteral(";\n");
        if (table.dateColumn)
            sql += HostSchema::createIndex(table, {table.dateColumn}) + QStringLiteral(";\n");
        if (table.header)
            sql += HostSchema::createIndex(table, table.joinKey()) + QStringLiteral(";\n");
    }
    // ANALYZE goes last, when the indexes exist, so that SQLite can gather statistics on them for
    // its query planner.
    return sql.toStdString() + "ANALYZE;\n";
}

// ---------------------------------------------------------------- writing

struct Counts {
    // Raised once per row after it has gone in, except `substitution`, which counts products by
    // their own treatment and not tax rows.
    long products = 0, taxRows = 0, substitution = 0;
    long sales = 0, salesItems = 0, purchases = 0, purchaseItems = 0;
};

// The rows go in by code, while `products` itself keeps its shuffled order, on which the draws of
// the later functions depend.
void writeProducts(Database &db, const std::vector<Product> &products, Counts &counts)
{
    Insert insert(db, "INSERT INTO ACADPROD VALUES (?, ?, ?, ?, ?)");
    // Sorting pointers leaves the list alone and moves no strings; they stay valid as the list is
    // not resized.
    std::vector<const Product *> byCode;
    byCode.reserve(products.size());
    for (const Product &p : products)
        byCode.push_back(&p);
    std::sort(byCode.begin(), byCode.end(), [](auto *a, auto *b) { return a->code < b->code; });
    for (const Product *p : byCode) {
        // The bound strings belong to the Product, so they are still there when insert() runs.
        insert.text(p->code).text(p->name).text(p->ncm).real(p->pis).real(p->cofins).insert();
        ++counts.products;
        if (p->tributo == Subst)
            ++counts.substitution;
    }
}

// Works in two stages: it first decides the states and treatments of each product and sorts the
// rows into passes, then writes the passes one after the other. The second stage draws too, for
// the order, the IPI rate and the note, so the stages cannot be merged without changing the data.
void writeTaxRows(Database &db, const std::vector<Product> &products, Rng &rng, Counts &counts)
{
    static const std::vector<const char *> otherStates = {"RJ", "MG", "PR", "SC", "RS", "BA", "GO", "ES"};
    // Three of the eight are empty, so about 3 rows in 8 have no note.
    static const std::vector<const char *> notes = {"",
                                                    "",
                                                    "",
                                                    "Conv. ICMS 142/18",
                                                    "RICMS/SP art. 313-A",
                                                    "Produto da cesta básica",
                                                    "Redução de base conforme RICMS",
                                                    "Protocolo ICMS 41/08"};
    struct Row {
        const Product *product;
        std::string uf;
        Tributo tributo;
    };
    // A product's rows go in by state, one pass per state: a product's rows
    // are scattered through the table, as after years of edits, and the row
    // that goes in first is its first row.
    std::vector<std::vector<Row>> passes(3);
    for (const Product &p : products) {
        if (!p.hasTaxRows)
            continue;
        // The two extra rows are drawn independently: 0.55 * 0.8 = 44 products in 100 have one
        // row, 0.45 * 0.2 = 9 in 100 have three, and the rest two. Three is the most, which
        // matches the number of passes.
        const int rows = 1 + (rng.chance(0.45) ? 1 : 0) + (rng.chance(0.2) ? 1 : 0);
        std::vector<std::string> states;
        states.push_back(rng.chance(0.7) ? "SP" : rng.pick(otherStates));
        // A state drawn twice is drawn again, so a product never has two rows for one state. The
        // loop ends because at most three are needed out of nine.
        while (int(states.size()) < rows) {
            const std::string uf = rng.chance(0.4) ? "SP" : rng.pick(otherStates);
            if (std::find(states.begin(), states.end(), uf) == states.end())
                states.push_back(uf);
        }
        for (int r = 0; r < rows; ++r) {
            // Only Subst and Tributado can turn into each other; Isento and NaoTributado hold in
            // every state.
            Tributo t = p.tributo;
            // Other states sometimes treat the product differently, so only the
            // first row tells the product's own treatment.
            if (r > 0 && t == Subst && rng.chance(0.4))
                t = Tributado;
            else if (r > 0 && t == Tributado && rng.chance(0.2))
                t = Subst;
            // Row r goes to pass r, so pass 0 holds exactly one row for each product that has any.
            passes[size_t(r)].push_back({&p, states[size_t(r)], t});
        }
    }

    Insert insert(db, "INSERT INTO APRDTRIB VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (auto &pass : passes) {
        // Shuffled only within its pass. Mixing the passes could put a second row ahead of the
        // product's first one.
        rng.shuffle(pass);
        for (const Row &row : pass) {
            const Product &p = *row.product;
            const char *strib = "000";
            double redu = 0;
            switch (row.tributo) {
            case Tributado:
                // Only a taxed row carries the reduction. A row switched from Tributado to Subst
                // loses it, and one switched the other way has none, since makeProducts() gives it
                // to Tributado products alone.
                redu = p.reduction;
                strib = redu > 0 ? "020" : "000";
                break;
            case Subst: strib = "060"; break;
            case Isento: strib = "040"; break;
            case NaoTributado: strib = "041"; break;
            }
            const double icm = p.icms;
            const double interstate = icm == 0 ? 0 : (row.uf == "SP" ? 12 : 7);
            // Looks at the category's rate, not the product's, which may have been changed. Goods
            // at 25 get 10 without a draw; of the others about one row in ten gets 5.
            const double ipi = p.category->icms == 25 ? 10 : (rng.chance(0.1) ? 5 : 0);
            // Room for two digits and the terminating zero. The value runs from 01 to 40 and then
            // starts again, so categories 0 and 40 share 01.
            char clas[4];
            std::snprintf(clas, sizeof clas, "%02d", 1 + p.categoryIndex % 40);
            // A named variable, because text() does not copy: a temporary would be gone before
            // insert() runs.
            const std::string classIpi = digitsOnly(p.category->ncm);
            // An empty note is bound below as NULL, not as empty text.
            const char *note = rng.pick(notes);
            insert.text(p.code)
                .text(row.uf)
                .real(icm)
                .real(interstate)
                .real(redu)
                .text(strib)
                .text(classIpi)
                .real(ipi)
                .text(clas)
                .text(*note ? note : nullptr)
                .text(tributoText(row.tributo))
                .insert();
            ++counts.taxRows;
        }
    }
}

// ISO texts of the days documents can be dated on, in order.
std::vector<std::string> workingDays(const QDate &from, const QDate &to, int lastWeekday)
{
    std::vector<std::string> days;
    // Qt counts weekdays from 1 for Monday to 7 for Sunday, so a `lastWeekday` of 6 leaves out
    // Sundays and 5 the whole weekend.
    for (QDate d = from; d <= to; d = d.addDays(1))
        if (d.dayOfWeek() <= lastWeekday)
            days.push_back(d.toString(Qt::ISODate).toStdString());
    // Happens when, say, both ends are the same Sunday. The write functions index into the list,
    // so it must not be empty; that holds as long as `from` is not after `to`.
    if (days.empty()) // a period of closed days only: date on them anyway
        for (QDate d = from; d <= to; d = d.addDays(1))
            days.push_back(d.toString(Qt::ISODate).toStdString());
    return days;
}

// Item counts of documents adding up to `total`; the last one takes what is left.
std::vector<int> documentSizes(Rng &rng, long total, int lo, int hi)
{
    // A total of 0 leaves this empty, and then no documents are written. `lo` must be at least 1,
    // so that each document has an item.
    std::vector<int> sizes;
    for (long left = total; left > 0;) {
        // With a total of 10 and draws of 4, 5 and 3 the sizes are 4, 5 and 1, so the last
        // document can be smaller than `lo`.
        const int n = int(std::min<long>(left, rng.between(lo, hi)));
        sizes.push_back(n);
        left -= n;
    }
    return sizes;
}

// Prices rise a little over the period.
double inflation(size_t dayIndex, size_t dayCount)
{
    // Grows in a straight line from 1.0 on the first day to just under 1.08 on the last: day 50 of
    // 100 gives 1.04. The max keeps a day count of 0 from dividing by zero.
    return 1.0 + 0.08 * double(dayIndex) / double(std::max<size_t>(dayCount, 1));
}

// Writes the sales in date order, each document's header before its items. The documents are cut
// from `itemCount` beforehand, so exactly that many items are written. `days` must not be empty.
void writeSales(Database &db, const std::vector<Product> &products, const std::vector<std::string> &days,
                long itemCount, Rng &rng, Counts &counts)
{
    // The weights of a list add up to 1, so each is the share of documents that gets that code.
    struct Cfop {
        const char *code;
        double weight;
    };
    // The same operations written the ways the host system has stored them over time.
    static const std::vector<Cfop> inState = {{"5.102", 0.58}, {"5102", 0.40}, {"510201", 0.02}};
    static const std::vector<Cfop> interstate = {{"6.102", 0.6}, {"6102", 0.38}, {"610299", 0.02}};
    static const std::vector<Cfop> substitution = {{"5.405", 0.6}, {"5405", 0.4}};
    static const std::vector<const char *> payments = {"DINHEIRO", "CARTÃO CRÉDITO", "CARTÃO DÉBITO",
                                                       "PIX",      "BOLETO",         "A PRAZO"};
    static const std::vector<const char *> cancelled = {"CANCELADA", "NOTA CANCELADA", "CANCELADA - ERRO DE DIGITAÇÃO",
                                                        "DEVOLVIDA"};
    // One draw picks by weight: `u` loses the weight of each entry it passes until it falls inside
    // one. With 0.7 and the in-state list, 0.7 is not below 0.58, and the remaining 0.12 is below
    // 0.40, so "5102" is chosen.
    auto chooseCfop = [&rng](const std::vector<Cfop> &list) {
        double u = rng.unit();
        for (const Cfop &c : list) {
            if (u < c.weight)
                return c.code;
            u -= c.weight;
        }
        // Rounding in the subtractions could leave a `u` that no entry covers; the last one then
        // takes it.
        return list.back().code;
    };

    // Substitution documents draw their items from this list alone, so that the products fit the
    // document's CFOP.
    std::vector<const Product *> stProducts;
    for (const Product &p : products)
        if (p.tributo == Subst)
            stProducts.push_back(&p);

    // Drawn before the first document because the dates are spread over the number of documents.
    const std::vector<int> sizes = documentSizes(rng, itemCount, 2, 6);
    Insert header(db, "INSERT INTO VENDDEVO VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Insert item(db, "INSERT INTO VENDITEM VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const size_t docCount = sizes.size();
    for (size_t d = 0; d < docCount; ++d) {
        // Spreads the documents evenly over the days, in order: with 10 documents and 5 days,
        // documents 0 and 1 fall on day 0 and document 9 on day 4. The multiplication comes first,
        // as d / docCount alone would be 0 in whole numbers.
        const size_t dayIndex = d * days.size() / docCount;
        const std::int64_t controle = std::int64_t(d) + 1;
        // One draw splits the documents: below 0.05 substitution, from there to 0.15 interstate,
        // the rest within the state. If no product is under substitution, the lowest share becomes
        // interstate too, so the empty list is never picked from.
        const double r = rng.unit();
        const bool isSubstitution = r < 0.05 && !stProducts.empty();
        const bool isInterstate = !isSubstitution && r < 0.15;
        const char *cfop = chooseCfop(isSubstitution ? substitution : isInterstate ? interstate : inState);
        // One rate for the whole document, since its items all go to the same place. It is drawn
        // even when the document stays in the state and does not use it.
        const double interstateRate = rng.chance(0.7) ? 12 : 7;
        // An interstate sale always names a customer; of the others about half are stored with
        // customer 0.
        const int customer = isInterstate || rng.chance(0.5) ? rng.between(1, 1500) : 0;
        // About 2 documents in 100 carry one of these texts, and the rest store NULL. Such a
        // document keeps its items and amounts, so a reader has to look at the text to leave it
        // out.
        const char *observ = rng.chance(0.02) ? rng.pick(cancelled) : nullptr;
        // The note number is always 10000 above the key, so the first document has key 1 and note
        // 10001.
        header.integer(controle)
            .integer(10000 + controle)
            .text("1")
            .text(cfop)
            .text(days[dayIndex])
            .integer(customer)
            .integer(rng.between(1, 8))
            .text(rng.pick(payments))
            .text(observ)
            .insert();
        ++counts.sales;

        const double priceFactor = inflation(dayIndex, days.size());
        for (int i = 1; i <= sizes[d]; ++i) {
            // The product of two draws leans towards 0: it is below 0.1 in 0.1 + 0.1 * ln 10 =
            // 0.33 of cases, so the first tenth of the list gets about a third of these sales.
            // Items of a substitution document are drawn evenly instead.
            const Product &p = isSubstitution ? *rng.pick(stProducts)
                                              // Few products sell most: low ranks drawn far more often.
                                              : products[size_t(double(products.size()) * rng.unit() * rng.unit())];
            double quantity;
            if (p.category->byWeight)
                quantity = round3(0.2 + 2.8 * rng.unit());
            else {
                // The limits add up: half of the lines sell one piece, a fifth two, a fifth 3 to
                // 6, and the last tenth one or two dozen.
                const double u = rng.unit();
                quantity = u < 0.5 ? 1 : u < 0.7 ? 2 : u < 0.9 ? rng.between(3, 6) : (rng.chance(0.5) ? 12 : 24);
            }
            const double discount = rng.chance(0.08) ? 0.95 : 1.0;
            // The unit price is rounded before it is multiplied, so the total follows from a price
            // in whole cents. At 7.49 * 1.04 = 7.7896, 24 pieces cost 24 * 7.79 = 186.96, not the
            // 186.95 that rounding only the total would give.
            const double total = round2(quantity * round2(p.price * priceFactor) * discount);
            double rate = 0;
            // The interstate rate can lower the product's own rate but not raise it: goods at 7
            // stay at 7 in a document at 12.
            if (p.tributo == Tributado)
                rate = isInterstate ? std::min(p.icms, interstateRate) : p.icms;
            // Without a rate the base is 0, not the total. With a reduction of 33.33 a total of
            // 30.00 gives a base of 20.00.
            const double base = rate > 0 ? round2(total * (1 - p.reduction / 100)) : 0;
            // The tax is computed from the base as rounded and stored, so it can be checked
            // against the row itself: 20.00 at 18 is 3.60.
            item.integer(controle)
                .integer(i)
                .text(p.code)
                .real(quantity)
                .real(total)
                .real(rate)
                .real(base)
                .real(round2(base * rate / 100))
                .text(rng.chance(0.02) ? "S" : nullptr)
                .insert();
            ++counts.salesItems;
        }
    }
}

// Makes up the suppliers first, then deals the notes out among them in date order. Note numbers
// come from each supplier's own counter and can coincide between suppliers, so a note's items
// repeat its number, series and supplier code together.
void writePurchases(Database &db, const std::vector<Product> &products, const std::vector<std::string> &days,
                    long itemCount, Rng &rng, Counts &counts)
{
    struct Supplier {
        int code;
        const char *series;
        bool interstate;
        bool substitution;                  // its notes come as substitution-tax purchases
        std::vector<const Product *> range; // what it sells
        // Raised by at least 1 after each note, so a supplier never uses a number twice.
        std::int64_t nextNote;
    };
    // A few wholesalers carry everything; the rest are makers of a few lines.
    const int wholesalers = 4, makers = 20;
    std::vector<Supplier> suppliers;
    int code = 0;
    // The repeats act as weights: "1" comes up half the time.
    static const std::vector<const char *> series = {"1", "1", "1", "001", "2", "U"};
    for (int s = 0; s < wholesalers + makers; ++s) {
        // Grows by at least 3 each time, so codes are unique and rising. It also grows for a
        // supplier that is dropped below.
        code += rng.between(3, 60);
        // Braces evaluate their values from left to right, so the series, the state and the first
        // note number are drawn in that order. The range and `substitution` are filled in further
        // down.
        Supplier sup{code, rng.pick(series), rng.chance(0.35), false, {}, rng.between(1000, 90000)};
        // The first four suppliers take every product. After them, supplier s takes the categories
        // whose index modulo 20 is s - 4, so supplier 5 sells categories 1, 21, 41 and so on.
        for (const Product &p : products)
            if (s < wholesalers || p.categoryIndex % makers == s - wholesalers)
                sup.range.push_back(&p);
        // A supplier with nothing to sell could not fill a note, and front() below needs at least
        // one product.
        if (sup.range.empty())
            continue;
        // The first product of a maker's range decides for all its notes, even if it also sells
        // goods of other categories. Wholesalers are never marked.
        sup.substitution = s >= wholesalers && sup.range.front()->category->substitution;
        suppliers.push_back(std::move(sup));
    }

    const std::vector<int> sizes = documentSizes(rng, itemCount, 8, 40);
    Insert header(db, "INSERT INTO LCOMPRAS VALUES (?, ?, ?, ?, ?)");
    Insert item(db, "INSERT INTO COMPITEM VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<const Product *> chosen;
    const size_t docCount = sizes.size();
    for (size_t d = 0; d < docCount; ++d) {
        const size_t dayIndex = d * days.size() / docCount;
        // The wholesalers are the first four in the list, so below(wholesalers) draws only among
        // them. The other half of the notes draws from all, wholesalers included: with 24
        // suppliers they get 0.5 + 0.5 * 4 / 24, about 58 notes in 100.
        Supplier &sup = suppliers[size_t(rng.chance(0.5) ? rng.below(wholesalers) : rng.below(int(suppliers.size())))];
        const std::int64_t note = sup.nextNote;
        sup.nextNote += rng.between(1, 30); // it bills other customers in between
        const char *cfop;
        // Tested first, so the six-digit form also turns up at suppliers marked for substitution.
        if (rng.chance(0.01))
            cfop = sup.interstate ? "210201" : "110201";
        else if (sup.substitution)
            cfop = sup.interstate ? "2.403" : (rng.chance(0.6) ? "1.403" : "1403");
        else
            cfop = sup.interstate ? (rng.chance(0.6) ? "2.102" : "2102") : (rng.chance(0.6) ? "1.102" : "1102");
        header.integer(note).text(sup.series).integer(sup.code).text(cfop).text(days[dayIndex]).insert();
        ++counts.purchases;

        // One line per product on a note.
        chosen = sup.range;
        // A note has at most as many lines as the supplier has products. What is cut off is not
        // moved to another note, so fewer than `itemCount` lines may be written in all.
        const int lines = std::min<int>(sizes[d], int(chosen.size()));
        // A shuffle that stops after the first `lines` slots: each is swapped with one not yet
        // settled, so no product is drawn twice. It works on a copy, which leaves the supplier's
        // own range in order.
        for (int i = 0; i < lines; ++i)
            std::swap(chosen[size_t(i)], chosen[size_t(i) + size_t(rng.below(int(chosen.size()) - i))]);
        // Cost is 58 to 70 percent of the day's shelf price. The share is drawn once, so all lines
        // of a note have the same margin.
        const double costFactor = inflation(dayIndex, days.size()) * (0.58 + 0.12 * rng.unit());
        for (int i = 0; i < lines; ++i) {
            const Product &p = *chosen[size_t(i)];
            static const int boxes[] = {6, 12, 24, 48};
            // Goods by the piece come in whole boxes, from 1 * 6 up to 5 * 48 = 240 pieces; goods
            // by weight come in 5 to 45 kilos.
            const double quantity =
                p.category->byWeight ? round3(5 + 40 * rng.unit()) : double(boxes[rng.below(4)] * rng.between(1, 5));
            const double total = round2(quantity * round2(p.price * costFactor));
            // An interstate supplier charges 12 even on goods whose own rate is 7; only a rate of
            // 0 stays as it is.
            const double rate = p.icms == 0 ? 0 : sup.interstate ? 12 : p.icms;
            item.integer(note)
                .text(sup.series)
                .integer(sup.code)
                .integer(i + 1)
                .text(p.code)
                .real(quantity)
                .real(total)
                .real(rate)
                .real(round2(total * rate / 100))
                .insert();
            ++counts.purchaseItems;
        }
    }
}

// Makes a complete database at `path`: tables, then all rows in one transaction, then indexes,
// then an explicit close, so the caller can move or read the file at once. If a step throws, an
// unfinished file stays behind and the caller has to discard it.
void writeDatabase(const std::string &path, std::uint64_t seed, long salesItems, const QDate &from, const QDate &to,
                   Counts &counts)
{
    // Separate streams, so the catalogue stays the same whatever the sizes asked for.
    Rng catalogueRng(seed * 0x2545F4914F6CDD1Dull + 1);
    // The large factor keeps neighbouring seeds apart. With a plain seed + 2, the sales stream of
    // seed 1 would be the catalogue stream of seed 2, as both would start from 3.
    Rng salesRng(seed * 0x2545F4914F6CDD1Dull + 2);
    Rng purchasesRng(seed * 0x2545F4914F6CDD1Dull + 3);

    Database db(path);
    // Gives up crash protection for speed: with no journal and no syncing, an interrupted run can
    // leave a damaged file and nothing can be rolled back. That is why the caller must not write
    // straight to the final place. The negative cache size is in KiB, so 131072 is 128 MiB.
    db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
            "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-131072;");
    db.exec(schema().c_str());
    // Without this, SQLite would run each INSERT as a transaction of its own.
    db.exec("BEGIN");
    const std::vector<Product> products = makeProducts(catalogueRng);
    writeProducts(db, products, counts);
    writeTaxRows(db, products, catalogueRng, counts);
    // Sales are dated Monday to Saturday, and the purchases below Monday to Friday. The division
    // there rounds up, so 20000 sold lines ask for 5000 purchased ones and a single one still asks
    // for 1.
    writeSales(db, products, workingDays(from, to, 6), salesItems, salesRng, counts);
    // Fewer, larger notes: about one purchased line for four sold.
    writePurchases(db, products, workingDays(from, to, 5), (salesItems + 3) / 4, purchasesRng, counts);
    db.exec("COMMIT");
    db.exec(indexes().c_str());
    // Closed here and not left to the destructor, so that a failure reaches the caller as an
    // exception.
    db.close();
}

// For arguments that main() rejects: prints the message and returns the exit code 2, while a
// failure during writing ends with 1.
int fail(const QString &message)
{
    QTextStream(stderr) << "pavessa-make-demo-db: " << message << '\n';
    return 2;
}

} // namespace

// Checks all the arguments before anything is written, so a mistyped option leaves an existing
// output as it was.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pavessa-make-demo-db"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a demo host database (SQLite) with made-up products, sales and purchases."));
    parser.addHelpOption();
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the made-up data (default 1)."),
                                        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption itemsOption(QStringLiteral("sales-items"),
                                         QStringLiteral("Number of sales items (default 20000)."), QStringLiteral("N"),
                                         QStringLiteral("20000"));
    const QCommandLineOption fromOption(QStringLiteral("from"),
                                        QStringLiteral("First day of the period (default: two years before --to)."),
                                        QStringLiteral("YYYY-MM-DD"));
    // The default is a fixed day and not today, so the same command gives the same data whenever
    // it is run.
    const QCommandLineOption toOption(QStringLiteral("to"),
                                      QStringLiteral("Last day of the period (default 2026-11-30)."),
                                      QStringLiteral("YYYY-MM-DD"), QStringLiteral("2026-11-30"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Print the row counts."));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("sqlite (default): one database file; paradox: a folder of Paradox tables (CP850)."),
        QStringLiteral("FORMAT"), QStringLiteral("sqlite"));
    parser.addOptions({seedOption, itemsOption, fromOption, toOption, verboseOption, formatOption});
    parser.addPositionalArgument(
        QStringLiteral("OUTPUT"),
        QStringLiteral("Database file (sqlite) or folder (paradox) to write; existing tables are replaced."));
    // Ends the program itself on --help or an unknown option, so the code below runs only with
    // options it knows.
    parser.process(app);

    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("exactly one output file expected (see --help)"));
    bool ok = false;
    const std::uint64_t seed = parser.value(seedOption).toULongLong(&ok);
    // Zero is a valid seed and also what a failed conversion returns, so only `ok` tells them
    // apart.
    if (!ok)
        return fail(QStringLiteral("--seed: not a number: %1").arg(parser.value(seedOption)));
    const long salesItems = parser.value(itemsOption).toLong(&ok);
    // Zero is allowed and gives products and tax rows but no sales or purchases.
    if (!ok || salesItems < 0)
        return fail(QStringLiteral("--sales-items: not a count: %1").arg(parser.value(itemsOption)));
    const QDate to = QDate::fromString(parser.value(toOption), Qt::ISODate);
    if (!to.isValid())
        return fail(QStringLiteral("--to: not a date: %1").arg(parser.value(toOption)));
    // Two years back from 2026-11-30 is 2024-11-30, and the added day makes it 2024-12-01, so the
    // period is two full years with both ends included.
    const QDate from = parser.isSet(fromOption) ? QDate::fromString(parser.value(fromOption), Qt::ISODate)
                                                : to.addYears(-2).addDays(1);
    if (!from.isValid())
        return fail(QStringLiteral("--from: not a date: %1").arg(parser.value(fromOption)));
    // workingDays() relies on this order: with the ends reversed it would return no days at all.
    if (from > to)
        return fail(QStringLiteral("--from is after --to"));
    const QString format = parser.value(formatOption);
    if (format != QLatin1String("sqlite") && format != QLatin1String("paradox"))
        return fail(QStringLiteral("--format: sqlite or paradox expected: %1").arg(format));

    // Written beside the output and renamed over it when complete, so a
    // reader never sees half a database.
    const std::filesystem::path output(QFile::encodeName(parser.positionalArguments().first()).toStdString());
    // In the same folder as the output, so the rename stays within one file system.
    const std::filesystem::path temporary = output.string() + ".tmp";
    Counts counts;
    try {
        if (format == QLatin1String("paradox")) {
            // The same database, then each table written out as the host
            // system's DOS programs keep them.
            QTemporaryDir work;
            // The folder and the database in it are deleted when `work` goes out of scope, also
            // when an exception passes through.
            if (!work.isValid())
                throw std::runtime_error(work.errorString().toStdString());
            const QString database = work.filePath(QStringLiteral("demo.db"));
            // The database is closed when this returns, which gives up its exclusive lock before
            // the tables are read back from it.
            writeDatabase(QFile::encodeName(database).toStdString(), seed, salesItems, from, to, counts);
            writeParadoxFolder(database, parser.positionalArguments().first(), QStringLiteral("CP850"), 850,
                               hostTableTypes());
        } else {
            // Database opens an existing file as it is, so one left by an interrupted run has to
            // go first. If there is none, remove() does nothing.
            std::filesystem::remove(temporary);
            writeDatabase(temporary.string(), seed, salesItems, from, to, counts);
            std::filesystem::rename(temporary, output);
        }
    } catch (const std::exception &e) {
        // With an error code remove() does not throw, so a failed clean-up cannot take the place
        // of the error reported below.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        QTextStream(stderr) << "pavessa-make-demo-db: " << QString::fromStdString(output.string()) << ": "
                            << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }

    if (parser.isSet(verboseOption)) {
        QTextStream out(stdout);
        out << "products " << counts.products << " (substitution tax " << counts.substitution << ")\n"
            << "tax rows " << counts.taxRows << '\n'
            << "sales " << counts.sales << ", items " << counts.salesItems << '\n'
            << "purchases " << counts.purchases << ", items " << counts.purchaseItems << '\n';
    }
    return 0;
}
