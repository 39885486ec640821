// The files a Windows editor saves as "ANSI" text, in the code page of its
// system, as surveyors write them: the words of a crew of each script (a
// point's name, a layer, a code), alone and beside a line more of their
// language, each as an answers file of Select Points, a session script and
// an exchange file that declares no encoding; and the files of a Polish
// office and its Lithuanian and Latvian crews. The code-page hint's own
// tests read these texts in its code page in-process; kvhost's tests hand
// the same bytes to kvhost as a user does, and follow the hint it gives.
#pragma once

#include <string>
#include <vector>

namespace code_page_texts {

// Where the page a text was saved in stands among those its hint names.
enum class Named { kFirst, kAmong };

struct PageWord {
  std::string page;
  std::string key;                  // the criterion of Select Points: "Name", "Layer", "Code"
  std::string word;                 // also the name of a point of the job
  std::vector<std::string> chosen;  // the points the criterion selects
  std::string more;                 // a line of the language
  Named alone;                      // where its page is named when the word stands alone
  Named beside;                     // and beside the line more
};

// The words of a Turkish, a Vietnamese and a Thai crew, and of the scripts
// before them, each in the code page a Windows editor of its language saves
// "ANSI" text in: glibc's iconv writes Vietnamese in Windows-1258 as that
// page holds it, a letter it lacks as the letter it holds and the tone mark
// after it (ố as ô and a combining acute). Each names its own page first
// wherever the text reads as that language alone, else among three at most
// (İ alone is Ý in the Western European page, as likely to a reader).
inline const std::vector<PageWord>& PageWords() {
  static const std::vector<PageWord> words = {
      {"WINDOWS-1254", "Name", "İSTANBUL_1", {"İSTANBUL_1"}, "İstanbul ofisi: Şişli ve Üsküdar kontrol noktaları",
       Named::kAmong, Named::kFirst},
      {"WINDOWS-1254", "Layer", "Kontrol_Noktaları", {"İSTANBUL_1", "Işık_5"}, "Ölçüm ekibi, ağustos ayı",
       Named::kFirst, Named::kFirst},
      {"WINDOWS-1254", "Name", "Işık_5", {"Işık_5"}, "Işık direği yanındaki nokta", Named::kFirst, Named::kFirst},
      {"WINDOWS-1258", "Name", "Điểm_1", {"Điểm_1"}, "Điểm đo đạc của đội Hà Nội", Named::kFirst, Named::kFirst},
      {"WINDOWS-1258", "Layer", "Mốc_đo_đạc", {"Điểm_1"}, "Mốc giới của thửa đất", Named::kFirst, Named::kFirst},
      {"WINDOWS-1258", "Code", "MỐC", {"Điểm_1"}, "Mã của các mốc đo đạc", Named::kFirst, Named::kFirst},
      {"WINDOWS-1258", "Name", "Nguyễn_3", {"Nguyễn_3"}, "Nguyễn Văn Hùng đo ngày thứ ba", Named::kFirst,
       Named::kFirst},
      {"WINDOWS-874", "Name", "หมุด_1", {"หมุด_1"}, "หมุดหลักฐานของที่ดินแปลงนี้", Named::kFirst, Named::kFirst},
      {"WINDOWS-874", "Layer", "หมุดหลักฐาน", {"หมุด_1"}, "ทีมสำรวจเชียงใหม่", Named::kFirst, Named::kFirst},
      {"WINDOWS-874", "Name", "ที่ดิน_2", {"ที่ดิน_2"}, "เขตที่ดินริมแม่น้ำ", Named::kFirst, Named::kFirst},
      {"WINDOWS-1251", "Name", "Ірпінь_4", {"Ірпінь_4"}, "Межові знаки біля Ірпеня", Named::kFirst, Named::kFirst},
      {"WINDOWS-1253", "Name", "Οριόσημο_Β2", {"Οριόσημο_Β2"}, "Οριόσημα του Βόλου", Named::kFirst, Named::kFirst},
      {"WINDOWS-1255", "Name", "גבול_א1", {"גבול_א1"}, "נקודות גבול בחיפה", Named::kFirst, Named::kFirst},
      {"WINDOWS-1256", "Name", "نقطة_7", {"نقطة_7"}, "نقاط الحدود في عمان", Named::kFirst, Named::kFirst},
      {"WINDOWS-1252", "Name", "Grenzstein_Ä1", {"Grenzstein_Ä1"}, "Grenzpunkte südlich von Zürich", Named::kFirst,
       Named::kFirst},
  };
  return words;
}

enum class FileKind { kAnswers, kScript, kExchange };

inline constexpr char kChooseThem[] = "Select Points -> Clear current selection=true\nSelect Points -> OK\n";

// The word's file of each kind, beside the line more (none when empty): an
// answers file whose criterion is the word, a script that waits for its
// point (the script's end ends it, so that the scripts of a table run one
// after the other as one), an exchange file that brings its point.
inline std::string WordFile(FileKind kind, const PageWord& w, const std::string& more) {
  switch (kind) {
    case FileKind::kAnswers:
      return (more.empty() ? "" : "# " + more + "\n") + "Select Points -> " + w.key + "=" + w.word + "\n" +
             kChooseThem;
    case FileKind::kScript: return (more.empty() ? "" : "# " + more + "\n") + "expect-point " + w.word + " 1\n";
    case FileKind::kExchange:
      return "<RData status='Updated' Name='site.kvp'>\n" + (more.empty() ? "" : "<!-- " + more + " -->\n") +
             "<Point status='New' id='2' Name='" + w.word + "' Lat='41.01' Lon='28.97' EllHt='40'/>\n</RData>\n";
  }
  return {};
}

// The points of the Polish office's and its crews' exchange files, and the
// notes they carry: Polish, Lithuanian and Latvian pangrams.
inline const std::vector<std::string>& PolishPoints() {
  static const std::vector<std::string> points = {"łódź_1",   "ŁÓDŹ_2",   "łódź_3",  "Kraków_4",
                                                  "Gdańsk_5", "Poznań_6", "Toruń_7", "Wrocław_8"};
  return points;
}
inline const std::vector<std::string>& PolishNotes() {
  static const std::vector<std::string> notes = {
      "Pchnąć w tę łódź jeża lub ośm skrzyń fig",
      "Mężny bądź, chroń pułk twój i sześć flag",
      "Stróż pchnął kość w quiz gędźb vel fax myjń",
      "Pójdźże, kiń tę chmurność w głąb flaszy!",
      "Dość błazeństw, żrą mój pęk luźnych fig",
      "Jeżu klątw, spłódź Finom część gry hańb!",
      "Zażółć gęślą jaźń",
      "Wół go pyta: panie chrząszczu, po cóż pan tak brzęczy w gąszczu?"};
  return notes;
}
inline const std::vector<std::string>& LithuanianPoints() {
  static const std::vector<std::string> points = {"Šiauliai_1",  "Kėdainiai_2", "Panevėžys_3",   "Klaipėda_4",
                                                  "Ąžuolynas_5", "Utena_6",     "Marijampolė_7", "Alytus_8"};
  return points;
}
inline const std::vector<std::string>& LithuanianNotes() {
  static const std::vector<std::string> notes = {"Įlinkdama fechtuotojo špaga sublykčiojusi pragręžė apvalų arbūzą",
                                                 "Ąžuolų giraitė prie kelio", "Žemės sklypo riba prie upės"};
  return notes;
}
inline const std::vector<std::string>& LatvianPoints() {
  static const std::vector<std::string> points = {"Rēzekne_1", "Jēkabpils_2", "Liepāja_3",    "Ķekava_4",
                                                  "Cēsis_5",   "Jūrmala_6",   "Daugavpils_7", "Valmiera_8"};
  return points;
}
inline const std::vector<std::string>& LatvianNotes() {
  static const std::vector<std::string> notes = {"Glāžšķūņa rūķīši dzērumā čiepj Baha koncertflīģeļu vākus",
                                                 "Robežzīme pie ceļa", "Zemes gabala robeža pie upes"};
  return notes;
}

// An exchange file of a crew's points, each with a note (the notes in
// turn), declaring no encoding.
inline std::string CrewExchangeFile(const std::string& job, const std::vector<std::string>& points,
                                    const std::vector<std::string>& notes) {
  std::string text = "<RData status='Updated' Name='" + job + "'>\n";
  for (size_t i = 0; i < points.size(); ++i)
    text += "<Point status='New' id='" + std::to_string(i + 2) + "' Name='" + points[i] + "' Comment='" +
            notes[i % notes.size()] + "' Lat='5" + std::to_string(i) + ".5' Lon='2" + std::to_string(i) +
            ".5' EllHt='1" + std::to_string(i) + "0'/>\n";
  return text + "</RData>\n";
}

struct LanguageFile {
  FileKind kind;
  std::string saved_in;  // the code page its editor saved it in
  std::string text;
  std::string first;                // the page its hint names first: its own, or one that reads its bytes alike
  std::vector<std::string> chosen;  // the points its answers select, its script waits for, its exchange brings
  std::vector<std::string> notes;   // the notes its exchange file's points carry, in turn
};

// The files of a Polish office in Kraków and its crews in Lithuania and
// Latvia. Polish is written in the Central European page and in the Baltic
// one (a Polish office on a Baltic Windows), and a Linux editor saves it in
// ISO-8859-2; Lithuanian and Latvian in the Baltic page. Read in the wrong
// page they are other text: Polish of Windows-1257 in Windows-1252 is
// "Zaýóùã gæúlà jaêñ" and "ÙÓDÊ_2", in Windows-1250 "Czćstochowa" and
// "Ůomýa", words of several languages each, where the Baltic page reads
// Polish alone; Polish of ISO-8859-2 in Windows-1250 is "gę¶l±", "łódĽ_3"
// and "ŁÓD¬_2", symbols inside words.
inline const std::vector<LanguageFile>& LanguageFiles() {
  static const std::vector<LanguageFile> files = [] {
    const std::string polish_exchange = CrewExchangeFile("Kraków_biuro.kvp", PolishPoints(), PolishNotes());
    const std::string polish_script =
        "# Sesja biura: Częstochowa i Gdańsk, potem Łomża\nexpect-point Częstochowa_9 1\nexpect-point Gdańsk_5 1\n";
    const std::string polish_script_2 = "# Zażółć gęślą jaźń\nexpect-point łódź_1 1\nexpect-point ŁÓDŹ_2 1\n";
    const std::string polish_answers =
        std::string("# Pomiary graniczne w Łodzi: zażółć gęślą jaźń\nSelect Points -> Name=łódź_*\n") + kChooseThem;
    const std::string polish_answers_alone = std::string("Select Points -> Name=ŁÓDŹ_2\n") + kChooseThem;
    const std::vector<std::string> lodz = {"łódź_1", "łódź_3"};
    const std::vector<std::string> lodz_2 = {"ŁÓDŹ_2"};
    const std::vector<std::string> polish_scripted = {"Częstochowa_9", "Gdańsk_5"};
    const std::vector<std::string> polish_scripted_2 = {"łódź_1", "ŁÓDŹ_2"};
    using K = FileKind;
    return std::vector<LanguageFile>{
        // Named first by another page before.
        {K::kExchange, "WINDOWS-1257", polish_exchange, "WINDOWS-1257", PolishPoints(), PolishNotes()},
        {K::kScript, "WINDOWS-1257", polish_script, "WINDOWS-1257", polish_scripted, {}},
        {K::kExchange, "ISO-8859-2", polish_exchange, "ISO-8859-2", PolishPoints(), PolishNotes()},
        {K::kScript, "ISO-8859-2", polish_script_2, "ISO-8859-2", polish_scripted_2, {}},
        {K::kAnswers, "ISO-8859-2", polish_answers, "ISO-8859-2", lodz, {}},
        {K::kAnswers, "ISO-8859-2", polish_answers_alone, "ISO-8859-2", lodz_2, {}},
        // ę, ł, ó, ń and ż are the same bytes in both: the first of them names it.
        {K::kScript, "ISO-8859-2", polish_script, "WINDOWS-1250", polish_scripted, {}},
        // Named right first before as now.
        {K::kExchange, "WINDOWS-1250", polish_exchange, "WINDOWS-1250", PolishPoints(), PolishNotes()},
        {K::kScript, "WINDOWS-1250", polish_script, "WINDOWS-1250", polish_scripted, {}},
        {K::kScript, "WINDOWS-1250", polish_script_2, "WINDOWS-1250", polish_scripted_2, {}},
        {K::kAnswers, "WINDOWS-1250", polish_answers, "WINDOWS-1250", lodz, {}},
        {K::kAnswers, "WINDOWS-1250", polish_answers_alone, "WINDOWS-1250", lodz_2, {}},
        {K::kScript, "WINDOWS-1257", polish_script_2, "WINDOWS-1257", polish_scripted_2, {}},
        {K::kAnswers, "WINDOWS-1257", polish_answers, "WINDOWS-1257", lodz, {}},
        {K::kAnswers, "WINDOWS-1257", polish_answers_alone, "WINDOWS-1257", lodz_2, {}},
        {K::kExchange, "WINDOWS-1257", CrewExchangeFile("Kaunas_biuras.kvp", LithuanianPoints(), LithuanianNotes()),
         "WINDOWS-1257", LithuanianPoints(), LithuanianNotes()},
        {K::kScript, "WINDOWS-1257",
         "# " + LithuanianNotes()[0] + "\nexpect-point Kėdainiai_2 1\nexpect-point Panevėžys_3 1\n", "WINDOWS-1257",
         {"Kėdainiai_2", "Panevėžys_3"}, {}},
        {K::kAnswers, "WINDOWS-1257", std::string("# Žemės sklypo ribos\nSelect Points -> Name=Šiauliai_1\n") + kChooseThem,
         "WINDOWS-1257", {"Šiauliai_1"}, {}},
        {K::kAnswers, "WINDOWS-1257", std::string("Select Points -> Name=Šiauliai_1\n") + kChooseThem, "WINDOWS-1257",
         {"Šiauliai_1"}, {}},
        {K::kExchange, "WINDOWS-1257", CrewExchangeFile("Rīga_birojs.kvp", LatvianPoints(), LatvianNotes()),
         "WINDOWS-1257", LatvianPoints(), LatvianNotes()},
        {K::kScript, "WINDOWS-1257",
         "# " + LatvianNotes()[0] + "\nexpect-point Jēkabpils_2 1\nexpect-point Liepāja_3 1\n", "WINDOWS-1257",
         {"Jēkabpils_2", "Liepāja_3"}, {}},
        {K::kAnswers, "WINDOWS-1257",
         std::string("# Robežzīmes pie Rēzeknes\nSelect Points -> Name=Rēzekne_1\n") + kChooseThem, "WINDOWS-1257",
         {"Rēzekne_1"}, {}},
    };
  }();
  return files;
}

}  // namespace code_page_texts
