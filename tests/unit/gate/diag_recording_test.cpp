// Diagnostics recording: only the four event types pass, every field goes
// through its sanitiser, the rate window and the queue cap bound what one
// process can produce, and nothing that names the user survives.
#include <gtest/gtest.h>

#include "core/diag_record.hpp"
#include "gate/diag/recording.hpp"
#include "gate/diag/sanitize.hpp"

namespace {

using diag::sanitize_identifier;
using diag::sanitize_message;
using diag::sanitize_number;

// Renders a sanitiser's result as JSON text, or "none" when it dropped the value, so that one
// string column in a table can stand for both a kept and a dropped result.
std::string text_or_none(const std::optional<Json>& value) { return value ? json_text(*value) : "none"; }

// Each table row pins one rule. Letters are lowercased, and each disallowed character becomes one
// underscore: in "Olá Mundo" the 'á' and the space give "ol__mundo", and the two invalid bytes
// "\xff\xfe" give two. The text is cut to 40 characters (50 'a' in, 40 out). An empty string and
// any JSON that is not a string give nothing.
TEST(DiagSanitize, Identifiers) {
  const struct {
    Json in;
    std::string out;
  } cases[] = {
      {"Olá Mundo", R"("ol__mundo")"},
      {"vivo.leitura-2_x", R"("vivo.leitura-2_x")"},
      {std::string(50, 'a'), "\"" + std::string(40, 'a') + "\""},
      {"日本", R"("__")"},
      {"", "none"},
      {7, "none"},
      {nullptr, "none"},
      {Json::array({"a"}), "none"},
      {std::string("\xff\xfe"), R"("__")"},
  };
  // The input's JSON text goes into the failure message, so a failing row can be told apart from
  // the others.
  for (const auto& c : cases) EXPECT_EQ(text_or_none(sanitize_identifier(c.in)), c.out) << json_text(c.in);
}

// The user segment after Users, home, Documents and Settings, media or run/media becomes
// <usuario>. The match ignores case and takes either slash. The name ends at a separator, a space
// or a quote ("u4 u5" keeps " u5"), and "/home/" still gets the marker. Tabs, control characters
// and the two-byte U+0085 each become one space, and a message that is only such characters
// becomes nothing.
TEST(DiagSanitize, MessagesLoseTheUserName) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {R"(falhou C:\Users\u1\AppData\x.log)", R"(falhou C:\Users\<usuario>\AppData\x.log)"},
      {R"(C:\USERS\u2\x)", R"(C:\USERS\<usuario>\x)"},
      {"/home/u3/a b", "/home/<usuario>/a b"},
      {R"(\users\u4 u5\x)", R"(\users\<usuario> u5\x)"},
      {R"(Z:\home\someone\.steam\x)", R"(Z:\home\<usuario>\.steam\x)"},
      {R"(C:\Documents and Settings\joe\x)", R"(C:\Documents and Settings\<usuario>\x)"},
      {"'/Users/ana'", "'/Users/<usuario>'"},
      {"/home/", "/home/<usuario>"},
      {"falhou /media/ana/USB/x.log", "falhou /media/<usuario>/USB/x.log"},
      {"/run/media/ana/Disco 2/x", "/run/media/<usuario>/Disco 2/x"},
      {"/MEDIA/Bob", "/MEDIA/<usuario>"},
      {R"(Z:\run\media\ana\jogos\x)", R"(Z:\run\media\<usuario>\jogos\x)"},
      {"a\tb\x01" "c\xc2\x85" "d", "a b c d"},
      {"  \t\x02 \xe2\x80\x83", ""},
  };
  for (const auto& c : cases) {
    const auto got = sanitize_message(c.in);
    // An empty expected string in the table means the sanitiser must return no value at all, not
    // an empty string.
    if (c.out.empty()) EXPECT_FALSE(got) << c.in;
    else EXPECT_EQ(got.value_or(Json()).get<std::string>(), c.out) << c.in;
  }
  // The kept text is capped at 200 characters: 300 'x' come back as 200.
  EXPECT_EQ(sanitize_message(std::string(300, 'x'))->get<std::string>(), std::string(200, 'x'));
  // The cut to 400 characters comes before the markers: a name past it is gone.
  EXPECT_EQ(sanitize_message(std::string(398, ' ') + "/home/ab")->get<std::string>(), "/h");
  // A message that is not a string is dropped rather than converted.
  EXPECT_FALSE(sanitize_message(Json(5)));
}

// Values are rounded to three decimals and always written as doubles. The range is inclusive (10
// passes, 10.0001 does not). Strings and booleans are refused even when they hold a number in
// range.
TEST(DiagSanitize, Numbers) {
  EXPECT_EQ(text_or_none(sanitize_number(7, 0, 10)), "7.0");
  EXPECT_EQ(text_or_none(sanitize_number(1.23456, 0, 10)), "1.235");
  EXPECT_EQ(text_or_none(sanitize_number(-0.0005, -1, 1)), "-0.001");  // halves away from zero
  EXPECT_EQ(text_or_none(sanitize_number(10, 0, 10)), "10.0");
  EXPECT_EQ(text_or_none(sanitize_number(10.0001, 0, 10)), "none");
  // The largest uint64 is far above the upper bound, so it is dropped rather than wrapped or
  // clamped.
  EXPECT_EQ(text_or_none(sanitize_number(std::uint64_t{18446744073709551615u}, 0, 10)), "none");
  // By default null passes through as JSON null; the fourth argument set to true makes null a drop
  // instead.
  EXPECT_EQ(text_or_none(sanitize_number(nullptr, 0, 10)), "null");
  EXPECT_EQ(text_or_none(sanitize_number(nullptr, 0, 10, true)), "none");
  EXPECT_EQ(text_or_none(sanitize_number("120", 0, 1000)), "none");
  EXPECT_EQ(text_or_none(sanitize_number(true, 0, 1000)), "none");
}

// Type names are case-sensitive and unknown types are dropped. An "erro" needs both "onde" and a
// "msg" that survives sanitising. A field out of range is left out while the event is kept
// (cpu_pct 25600.5 goes, ram_mb stays). In "lentidao", "ms" must be a number no larger than
// 86400000, which is one day in milliseconds. Unknown fields and an empty "metodo" are omitted,
// identifiers are lowercased, and the output keys come out sorted.
TEST(DiagRecording, FieldTables) {
  const struct {
    const char* type;
    Json fields;
    std::string dados;  // "none": dropped
  } cases[] = {
      {"erro", {{"onde", "Tab.Pos"}, {"msg", "nao leu"}}, R"({"msg":"nao leu","onde":"tab.pos"})"},
      {"Erro", {{"onde", "x"}, {"msg", "y"}}, "none"},
      {"outro", Json::object(), "none"},
      {"erro", {{"onde", "x"}}, "none"},
      {"erro", {{"onde", "x"}, {"msg", " \x01 "}}, "none"},
      {"desempenho", Json::array(), "none"},
      {"desempenho", "texto", "none"},
      {"desempenho", Json::object(), "{}"},
      {"desempenho", {{"cpu_pct", 25600.5}, {"ram_mb", 512}}, R"({"ram_mb":512.0})"},
      {"desempenho", {{"gpu_mb", nullptr}, {"ms_leitura", 3}}, R"({"gpu_mb":null,"ms_leitura":3.0})"},
      {"lentidao", {{"onde", "vivo"}, {"ms", nullptr}}, "none"},
      {"lentidao", {{"onde", "vivo"}, {"ms", 86400000}}, R"({"ms":86400000.0,"onde":"vivo"})"},
      {"lentidao", {{"onde", "vivo"}, {"ms", 86400001}}, "none"},
      {"lentidao", {{"onde", "vivo"}, {"ms", "120"}}, "none"},
      {"leitura", {{"stat", "fome"}, {"metodo", ""}, {"extra", 1}}, R"({"stat":"fome"})"},
      {"leitura",
       {{"stat", "sede"}, {"confianca", 1.5}, {"delta", -2}, {"valor_ao_vivo", Json::object()}, {"metodo", "Cor"}},
       R"({"delta":-2.0,"metodo":"cor","stat":"sede"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_or_none(diag::event_fields(c.type, c.fields)), c.dados) << c.type << " " << c.fields;
}

// Every JSON kind is tried in every field of every type. The base fields make the "erro" and
// "lentidao" cases valid, so the field under test decides the outcome. The only demand is that the
// home path never shows up in a kept event.
TEST(DiagRecording, EveryJsonKindInEveryFieldIsHandled) {
  const Json kinds[] = {nullptr, true, 0, -1, 1.5, std::uint64_t{1} << 63, "Olá /home/eu", Json::array({1}),
                        Json::object({{"a", 1}}), std::numeric_limits<double>::quiet_NaN()};
  for (const char* type : {"erro", "lentidao", "desempenho", "leitura"}) {
    for (const char* field : {"onde", "msg", "ms", "ms_leitura", "cpu_pct", "ram_mb", "gpu_mb", "stat",
                              "valor_ao_vivo", "valor_arquivo", "delta", "confianca", "metodo"}) {
      for (const Json& kind : kinds) {
        Json fields = {{"onde", "x"}, {"msg", "y"}, {"ms", 1}, {"stat", "s"}};
        fields[field] = kind;
        if (const auto dados = diag::event_fields(type, fields)) {
          EXPECT_EQ(json_text(*dados).find("/home/eu"), std::string::npos);
        }
      }
    }
  }
}

// A line is compact JSON with sorted keys, with "t" as the given wall time in milliseconds.
TEST(DiagRecording, LineForm) {
  EXPECT_EQ(diag::event_line("lentidao", 1700000000123, Json{{"onde", "vivo"}, {"ms", 1532.0}}),
            R"({"dados":{"ms":1532.0,"onde":"vivo"},"t":1700000000123,"tipo":"lentidao"})");
}

// Both clocks are plain members that each test moves by hand. The recorder reads them through the
// lambdas: mono for the rate window and wall for each line's "t".
struct RecorderFixture : ::testing::Test {
  std::atomic<bool> enabled{true};
  diag::DiagQueue queue;
  std::int64_t mono = 5'000'000;
  std::int64_t wall = 1'700'000'000'000;
  diag::Recorder recorder{enabled, queue, {[this] { return mono; }, [this] { return wall; }}};
  void perf() { recorder.record("desempenho", Json::object()); }
};

// The window opens at the first event. Even 599999 ms later it still counts as full, and the 301st
// event in each window is dropped.
TEST_F(RecorderFixture, RateWindowAdmits300Per600Seconds) {
  for (int i = 0; i < 301; ++i) perf();
  EXPECT_EQ(queue.size(), 300u);
  mono += 599'999;
  perf();
  EXPECT_EQ(queue.size(), 300u);
  mono += 1;  // 600 s after the window began: a new one
  for (int i = 0; i < 301; ++i) perf();
  EXPECT_EQ(queue.size(), 600u);
  mono -= 10'000'000;  // a clock that went back keeps the full window
  perf();
  EXPECT_EQ(queue.size(), 600u);
}

// The 400 invalid "erro" events and the 400 calls made while switched off use none of the window:
// 300 events still fit afterwards.
TEST_F(RecorderFixture, DroppedEventsDoNotCountAndOffRecordsNothing) {
  for (int i = 0; i < 400; ++i) recorder.record("erro", Json{{"onde", "x"}});
  enabled = false;
  for (int i = 0; i < 400; ++i) perf();
  EXPECT_EQ(queue.size(), 0u);
  enabled = true;
  for (int i = 0; i < 300; ++i) perf();
  EXPECT_EQ(queue.size(), 300u);
}

TEST_F(RecorderFixture, QueueKeepsTheNewest2000AndClockBefore1970GivesZero) {
  for (int i = 0; i < 2001; ++i) {
    queue.push("line " + std::to_string(i));
  }
  const auto lines = queue.take_all();
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.front(), "line 1");
  EXPECT_EQ(queue.size(), 0u);

  // A wall time before 1970 is written as t 0.
  wall = -5000;
  perf();
  EXPECT_EQ(queue.take_all().at(0), R"({"dados":{},"t":0,"tipo":"desempenho"})");
}

// diag_record forwards to whatever recorder set_diag_recorder installed, and drops the event while
// none is installed.
TEST_F(RecorderFixture, DiagRecordReachesTheInstalledRecorder) {
  diag_record("desempenho", Json::object());  // none installed: dropped
  set_diag_recorder(&recorder);
  diag_record("lentidao", Json{{"onde", "Vivo"}, {"ms", 7}});
  // Uninstalled before the fixture and its recorder are destroyed.
  set_diag_recorder(nullptr);
  EXPECT_EQ(queue.take_all(),
            std::vector<std::string>{R"({"dados":{"ms":7.0,"onde":"vivo"},"t":1700000000000,"tipo":"lentidao"})"});
}

}  // namespace
