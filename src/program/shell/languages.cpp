#include "program/shell/languages.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace ge {

namespace {

using CaptionTable = std::array<std::string, kCaptionRows>;

// Row r of every language: 0 `adatok`, 1 `adatbe`, 2 `ohfilebe`, 3 `enerfit`,
// 4 `linpar`, 5 `alt2`, 6 `uecal`, 7 `uthcal`, 8 `csakuran`, 9 `thkecal`,
// 10 `annk`, 11 `europiumst`, 12 `mutasd`, 13 `nfsc`, 14 `fit1g`, 15 `cster`,
// 16 `egygausfit`, 17 `egygausnocal`, 18 `csucslis`, 19 `fileanal`,
// 20 `helpk`, 21 `anahelp`, 22 `progvege`, 23 window title, 24 `Command10`,
// 25 own folder (unused), 26 `Label3`, 27 `Command2`, 28 `Command1`,
// 29 the word of the move buttons, 30 exit question, 31 `nyelvek`.
const std::array<CaptionTable, kLanguages + 1> kCaptions = {{
    {},  // 0: unused
    // 1 Hungarian
    {{
        "Adatok",  // 0
        "file beolvasás",  // 1
        "összehasonlító file Be",  // 2
        "Energia kalibráció",  // 3
        "lineáris paraméterek megadása ",  // 4
        "általános 1-2-3 csúcsra",  // 5
        "U-Th-K",  // 6
        "U-Th",  // 7
        "U",  // 8
        "Th-K",  // 9
        "K-511",  // 10
        "Eu152",  // 11
        "mutasd a pm-ket",  // 12
        "Amptek XRF",  // 13
        "Fit1",  // 14
        "Cézium",  // 15
        "Manual-kalibrált",  // 16
        "Manual-csatona",  // 17
        "Csúcslista",  // 18
        "Ana-File",  // 19
        "Sugó",  // 20
        "anafile",  // 21
        "Vége",  // 22
        "Spektrumok kiértékelése",  // 23
        "uránsor",  // 24
        "Saját Mappa",  // 25
        "Y-skála",  // 26
        "Teljes spektrum",  // 27
        "X nagyítás",  // 28
        "köv",  // 29
        "Valóban vége?",  // 30
        "Nyelv",  // 31
    }},
    // 2 English
    {{
        "Data",  // 0
        "File Read",  // 1
        "File for comparision",  // 2
        "Energy calibration",  // 3
        "set linear fit parameters",  // 4
        "general fit for 1-2-3 peaks",  // 5
        "U-Th-K",  // 6
        "U-Th",  // 7
        "U",  // 8
        "Th-K",  // 9
        "K-511",  // 10
        "Eu152",  // 11
        "show calib parameters",  // 12
        "Amptek XRF",  // 13
        "Fit1",  // 14
        "Caeium",  // 15
        "Manual-calibrated",  // 16
        "Manual-channels",  // 17
        "Peak list",  // 18
        "Ana-File",  // 19
        "Help",  // 20
        "anafile",  // 21
        "End",  // 22
        "Analysis of spectra",  // 23
        "uranium series",  // 24
        "My Folder",  // 25
        "Y scale",  // 26
        "Total range",  // 27
        "X enlargement",  // 28
        "next",  // 29
        "Really end?",  // 30
        "Language",  // 31
    }},
    // 3 Portuguese
    {{
        "Dados",  // 0
        "Arquivo lido",  // 1
        "Arquivo para comparaçao",  // 2
        "Calibraçao de Energia",  // 3
        "definir parâmetros de ajuste linear",  // 4
        "ajuste geral para picos 1-2-3",  // 5
        "U-Th-K",  // 6
        "U-Th",  // 7
        "U",  // 8
        "Th-K",  // 9
        "K-511",  // 10
        "Eu152",  // 11
        "mostre parâmetros calib",  // 12
        "Amptek XRF",  // 13
        "Fit1",  // 14
        "Césio",  // 15
        "Manuais - Calibrado",  // 16
        "Manuais - canais",  // 17
        "Lista de pico",  // 18
        "Ana-File",  // 19
        "Socorro",  // 20
        "anafile",  // 21
        "Fim",  // 22
        "Análise de espectros",  // 23
        "série de urânio",  // 24
        "Minha Pasta",  // 25
        "Y escala",  // 26
        "Alcance Total",  // 27
        "X alargamento",  // 28
        "próx",  // 29
        "Realmente fim?",  // 30
        "Língua",  // 31
    }},
    // 4 Swahili
    {{
        "Takwimu",  // 0
        "Kusoma",  // 1
        "Linganisha",  // 2
        "Nguvu Calibration",  // 3
        "Weka vigezo vinavyolingana",  // 4
        "kawaida inafaa kwa 1-2-3",  // 5
        "U-Th-K",  // 6
        "U-Th",  // 7
        "U",  // 8
        "T-K",  // 9
        "K-511",  // 10
        "Eu152",  // 11
        "onyesha vigezo vya calib",  // 12
        "Amptek XRF",  // 13
        "Fit1",  // 14
        "Caesi",  // 15
        "Mwongozo - calibrated",  // 16
        "Mwongozo-Njia za",  // 17
        "Orodha ya kilele",  // 18
        "Faili ya Ana",  // 19
        "Msaada",  // 20
        "anafile",  // 21
        "Mwisho",  // 22
        "uchambuzi wa spectra",  // 23
        "mfululizo wa urani",  // 24
        "Folda Yangu",  // 25
        "Y mizani",  // 26
        "Jumla ya masafa",  // 27
        "X upanuzi",  // 28
        "ijayo",  // 29
        "Kweli mwisho?",  // 30
        "Lugha",  // 31
    }},
    // 5 Spanish
    {{
        "Datos",  // 0
        "Lectura de archivo",  // 1
        "Archivo para la comparación",  // 2
        "Calibración de energía",  // 3
        "establecer parámetros de ajuste lineal",  // 4
        "ajuste general para 1-2-3 picos",  // 5
        "U-Th-K",  // 6
        "U-Th",  // 7
        "U",  // 8
        "TH-K",  // 9
        "K-511",  // 10
        "Eu152",  // 11
        "mostrar los parámetros de calib",  // 12
        "Amptek XRF",  // 13
        "Fit1",  // 14
        "Cesio",  // 15
        "Manual calibrado",  // 16
        "Canales manuales",  // 17
        "Lista de picos",  // 18
        "Archivo de ana",  // 19
        "Ayuda",  // 20
        "anafile",  // 21
        "Fin",  // 22
        "Análisis de espectros",  // 23
        "serie de uranio",  // 24
        "Mi carpeta",  // 25
        "Y escala",  // 26
        "Rango total",  // 27
        "X ampliación",  // 28
        "Sigui",  // 29
        "?Realmente terminar?",  // 30
        "Idioma",  // 31
    }},
    // 6 Russian
    {{
        "Dannyye",  // 0
        "Chteniye fayla",  // 1
        "Fayl dlya sravneniya",  // 2
        "Kalibrovka energii",  // 3
        "ustanovit' parametry lineynoy podgonki",  // 4
        "v tselom podkhodit dlya 1-2-3 pikov",  // 5
        "U-Th-K",  // 6
        "U-Th",  // 7
        "U",  // 8
        "Th-K",  // 9
        "K-511",  // 10
        "Yey152",  // 11
        "pokazat' parametry kalibrovki",  // 12
        "Amptek XRF",  // 13
        "belok Fit1",  // 14
        "tseziy",  // 15
        "Rukovodstvo kalibrovannyye",  // 16
        "Rukovodstvo-kanaly",  // 17
        "Spisok pikov",  // 18
        "Ana-File",  // 19
        "Pomogite",  // 20
        "anafile",  // 21
        "Konets",  // 22
        "Analiz spektrov",  // 23
        "uranovaya seriya",  // 24
        "Moya papka",  // 25
        "Y shkala",  // 26
        "Obshchiy diapazon",  // 27
        "X rasshireniye",  // 28
        "sleduy",  // 29
        "Neuzheli konets?",  // 30
        "Yazyk",  // 31
    }},
    // 7 Arabic
    {{
        "albayanat",  // 0
        "qara'at almilafi",  // 1
        "milaf lilmuqarana",  // 2
        "Mueayarat altaaqa",  // 3
        "dubit almuealamat tanasab alkhati",  // 4
        "yuslih aleamat limudat 1-2-3 qimam",  // 5
        "U-th-K",  // 6
        "U-th",  // 7
        "U",  // 8
        "al-K",  // 9
        "K-511",  // 10
        "Eu152",  // 11
        "'iizhar almuelamat calib",  // 12
        "Amptek XRF",  // 13
        "Fit1",  // 14
        "sayazyum",  // 15
        "mueayirat dalil",  // 16
        "qanawat alyadawia",  // 17
        "qayimat aldharwa",  // 18
        "ana-malaf",  // 19
        "musaeada",  // 20
        "anafile",  // 21
        "alnihaya",  // 22
        "tahlil al'atyaf",  // 23
        "silsilat alyuranium",  // 24
        "Milafiy",  // 25
        "Y miqyas",  // 26
        "Alnitaq al'iijmaliu",  // 27
        "X takbir - atisae",  // 28
        "altaali",  // 29
        "Haqana nihayatan?",  // 30
        "Lugha",  // 31
    }},
}};

const std::array<std::string, kLanguages + 1> kExtLabels = {
    "",
    "Keresett fájlok: ",  // Hungarian
    "File extensions: ",  // English
    "Extensoes de arquivo: ",  // Portuguese
    "Viendelezi vya faili: ",  // Swahili
    "Extensiones de archivo: ",  // Spanish
    "Rasshireniya faylov: ",  // Russian
    "Mulhaqat almilafaat: ",  // Arabic
};

const std::string kEmpty;

// Menu captions in the order the switch applies them: control, table row.
struct Relabel {
  std::string_view control;
  int row;
};
constexpr std::array<Relabel, 23> kMenuRows = {{
    {"adatok", 0},      {"adatbe", 1},        {"ohfilebe", 2},     {"enerfit", 3},
    {"linpar", 4},      {"alt2", 5},          {"uecal", 6},        {"uthcal", 7},
    {"csakuran", 8},    {"thkecal", 9},       {"annk", 10},        {"europiumst", 11},
    {"mutasd", 12},     {"nfsc", 13},         {"fit1g", 14},       {"cster", 15},
    {"egygausfit", 16}, {"egygausnocal", 17}, {"csucslis", 18},    {"fileanal", 19},
    {"helpk", 20},      {"anahelp", 21},      {"progvege", 22},
}};

bool inTables(int lang) { return lang >= 1 && lang <= kLanguages; }

}  // namespace

const std::string& caption(int lang, int row) {
  if (!inTables(lang) || row < 0 || row >= kCaptionRows) return kEmpty;
  return kCaptions[static_cast<size_t>(lang)][static_cast<size_t>(row)];
}

const std::string& extlabel(int lang) {
  if (!inTables(lang)) return kEmpty;
  return kExtLabels[static_cast<size_t>(lang)];
}

void nyelvvalt(Session& s, int lang) {
  // The language is kept as a 16-bit number; anything outside the seven
  // tables would leave every caption empty, so it is refused.
  if (!inTables(lang)) return;
  s.st.nyelv = static_cast<int16_t>(lang);
  Controls& c = s.form.controls;
  auto t = [lang](int row) -> const std::string& { return caption(lang, row); };

  for (const Relabel& r : kMenuRows) c[r.control].caption = t(r.row);
  c["Form1"].caption = t(23);
  c["Command10"].caption = t(24);
  c["Label3"].caption = t(26);
  c["Command2"].caption = t(27);
  c["Command1"].caption = t(28);
  const std::string& next = t(29);
  c["Command6"].caption = next + "->";
  c["Command7"].caption = "<-" + next;
  c["Command8"].caption = next + "++>";
  c["Command9"].caption = "<++" + next;
  c["nyelvek"].caption = t(31);
  s.op.windowChanged(Window::Main);
}

}  // namespace ge
