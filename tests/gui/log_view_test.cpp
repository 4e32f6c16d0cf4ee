// Memo1: batching of appends per event-loop turn, the order of clear and
// delete-last against pending appends, the user's edits going back into
// the LogPane (never bringing back lines the pane has lost), the bounded
// history of the LogPane, and the scroll position.

#include <QCoreApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/gui/log_view.h"
#include "app/model/log_pane.h"
#include "app/shell/log_file.h"
#include "tests/support/temp_dir.h"

namespace tvk::test {
namespace {

// The ways of pasting that a test cannot reach through key events.
class TestableLogView : public LogView {
 public:
  using LogView::LogView;
  using LogView::firstVisibleBlock;
  using LogView::insertFromMimeData;
};

// The view is declared after the pane it observes, so it is built after the pane and destroyed
// first.
class LogViewTest : public ::testing::Test {
 protected:
  // Every turn that changed the pane flushes; the rate limit has its own test.
  LogViewTest() : LogViewTest(LogPane::kMaxChars, LogPane::kMaxLines) {}
  // The pane's limits are set here. SmallLogViewTest uses this to get a 50-line pane with the same
  // flush behaviour.
  LogViewTest(std::size_t max_chars, std::size_t max_lines) : pane(max_chars, max_lines) {
    view.set_min_flush_interval(0);
  }

  static void turn() { QCoreApplication::processEvents(); }

  // Joins the pane's lines with '\n', the same form toPlainText gives for a document's blocks, so
  // the two compare as strings.
  QString pane_text() const {
    QStringList lines;
    for (const std::string& l : pane.lines()) lines << QString::fromStdString(l);
    return lines.join(QLatin1Char('\n'));
  }
  // The document shows exactly the pane: same text, one block per line.
  void expect_in_step() const {
    EXPECT_FALSE(view.flush_pending());
    EXPECT_EQ(view.toPlainText(), pane_text());
    // An empty document still has one block, hence the max with 1.
    EXPECT_EQ(static_cast<std::size_t>(view.document()->blockCount()), std::max<std::size_t>(1, pane.size()));
  }

  LogPane pane;
  TestableLogView view{pane};
};

// 2000 lines of about 2,700 characters each must reach the document in a single insertion at the
// end of the turn, not one insertion per append.
TEST_F(LogViewTest, TwoThousandAppendsBecomeOneInsertionAtTheEndOfTheTurn) {
  const std::string line(2700, 'x');
  int insertions = 0;
  // contentsChange also fires for removals, so only changes that add characters are counted.
  QObject::connect(view.document(), &QTextDocument::contentsChange, &view, [&](int, int, int added) {
    if (added > 0) ++insertions;
  });
  for (int i = 0; i < 2000; ++i) pane.append(std::to_string(i) + " " + line);

  EXPECT_TRUE(view.flush_pending());
  EXPECT_TRUE(view.toPlainText().isEmpty()) << "nothing is written before the turn ends";

  turn();
  EXPECT_EQ(view.document()->blockCount(), 2000);
  EXPECT_EQ(insertions, 1);
  EXPECT_EQ(view.document()->lastBlock().text().toStdString(), "1999 " + line);
  expect_in_step();
}

// With an interval of an hour, A shows at once. B, its deletion and C then wait for the interval.
// flush_now writes them and must apply the deletion of B before C, giving "A\nC".
TEST_F(LogViewTest, LinesArrivingTurnAfterTurnWaitForTheIntervalAndKeepTheirOrder) {
  view.set_min_flush_interval(3'600'000);  // far longer than the test
  pane.append("A");
  turn();
  EXPECT_EQ(view.toPlainText(), QStringLiteral("A")) << "the first line after a quiet time shows at once";

  pane.append("B");
  turn();
  pane.delete_last_line();
  pane.append("C");
  turn();
  EXPECT_TRUE(view.flush_pending());
  EXPECT_EQ(view.toPlainText(), QStringLiteral("A")) << "within the interval lines wait";

  view.flush_now();
  EXPECT_EQ(view.toPlainText(), QStringLiteral("A\nC"));
  expect_in_step();
}

// One scripted operation. text is read only by Append and Replace.
struct Step {
  enum Op { Append, Flush, DeleteLast, Clear, Replace } op;
  std::string text = {};
};

struct SequenceCase {
  const char* what;
  std::vector<Step> steps;
  const char* shown;  // lines joined by '\n'
};

TEST_F(LogViewTest, ClearAndDeleteLastKeepTheirOrderWithPendingAppends) {
  using S = Step;
  const std::vector<SequenceCase> cases = {
      {"delete-last of a pending line", {{S::Append, "A"}, {S::Flush}, {S::Append, "B"}, {S::DeleteLast}}, "A"},
      {"delete-last of a shown line", {{S::Append, "A"}, {S::Append, "B"}, {S::Flush}, {S::DeleteLast}, {S::Append, "C"}},
       "A\nC"},
      {"delete-last through pending into shown",
       {{S::Append, "A"}, {S::Append, "B"}, {S::Flush}, {S::Append, "C"}, {S::DeleteLast}, {S::DeleteLast}}, "A"},
      {"the progress line replaced by its result",
       {{S::Append, "Writing Page 1..."}, {S::Flush}, {S::DeleteLast}, {S::Append, "Page 1 ... OK"},
        {S::Append, "Writing Page 2..."}, {S::DeleteLast}, {S::Append, "Page 2 ... OK"}},
       "Page 1 ... OK\nPage 2 ... OK"},
      {"clear between appends", {{S::Append, "A"}, {S::Append, "B"}, {S::Clear}, {S::Append, "C"}}, "C"},
      {"clear after a flush, then appends",
       {{S::Append, "A"}, {S::Flush}, {S::Append, "B"}, {S::Clear}, {S::Append, "C"}, {S::Append, "D"}}, "C\nD"},
      {"delete-last then clear", {{S::Append, "A"}, {S::Append, "B"}, {S::Flush}, {S::DeleteLast}, {S::Clear}}, ""},
      {"delete-last of everything", {{S::Append, "A"}, {S::Flush}, {S::DeleteLast}, {S::Flush}, {S::Append, "B"}}, "B"},
      {"delete-last on an empty pane", {{S::DeleteLast}, {S::Append, "A"}}, "A"},
      {"a text of two lines", {{S::Append, "TVK_Conf.exe v1.44\r\nsearching devices, please wait..."}},
       "TVK_Conf.exe v1.44\nsearching devices, please wait..."},
      {"empty lines count", {{S::Append, ""}, {S::Flush}, {S::Append, ""}, {S::Append, "x"}}, "\n\nx"},
      {"replaced by the logic", {{S::Append, "A"}, {S::Flush}, {S::Replace, "P"}, {S::Append, "Q"}}, "P\nQ"},
  };
  // Each case starts from an empty pane and a view flushed to match, so no case sees what the one
  // before it left.
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    pane.clear();
    view.flush_now();
    for (const Step& s : c.steps) {
      switch (s.op) {
        case S::Append: pane.append(s.text); break;
        // Flush is a turn of the event loop, not flush_now, so the scripted flush takes the same
        // path the program takes.
        case S::Flush: turn(); break;
        case S::DeleteLast: pane.delete_last_line(); break;
        case S::Clear: pane.clear(); break;
        case S::Replace: pane.set_lines({s.text}); break;
      }
    }
    // A last turn writes whatever the final steps left pending before the document is compared.
    turn();
    EXPECT_EQ(view.toPlainText().toStdString(), c.shown);
    expect_in_step();
  }
}

// The fixed seed makes a failing round repeat. Per operation: 60% append, of which values that are
// multiples of 7 carry a second line after "\r\n"; 30% delete-last; 7% clear; 3% replace.
TEST_F(LogViewTest, RandomMixOfOperationsAlwaysEndsInStepWithThePane) {
  std::mt19937 rng(20071116);
  for (int round = 0; round < 300; ++round) {
    const int ops = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int i = 0; i < ops; ++i) {
      const int op = std::uniform_int_distribution<int>(0, 99)(rng);
      if (op < 60)
        pane.append("line " + std::to_string(round) + "." + std::to_string(i) + (op % 7 == 0 ? "\r\nsecond" : ""));
      else if (op < 90)
        pane.delete_last_line();
      else if (op < 97)
        pane.clear();
      else
        pane.set_lines({"replaced", std::to_string(round)});
    }
    turn();
    // ASSERT stops at the first round that differs, so the round in the message is the first
    // divergence.
    ASSERT_EQ(view.toPlainText(), pane_text()) << "round " << round;
    ASSERT_EQ(static_cast<std::size_t>(view.document()->blockCount()), std::max<std::size_t>(1, pane.size()));
  }
}

// The pane must keep a lone carriage return and the two multi-byte separator characters inside a
// single line. Only its own line breaks split text, so the document gets exactly two blocks.
TEST_F(LogViewTest, SeparatorCharactersInsideALineDoNotSplitIt) {
  pane.append(std::string("a\rb") + "\xE2\x80\xA8" + "c" + "\xE2\x80\xA9" + "d");
  pane.append("next");
  turn();
  ASSERT_EQ(view.document()->blockCount(), 2);
  EXPECT_EQ(view.document()->lastBlock().text(), QStringLiteral("next"));
  // Deleting the last line must remove exactly one block, which shows the first line was counted
  // as one.
  pane.delete_last_line();
  turn();
  EXPECT_EQ(view.document()->blockCount(), 1);
}

class LogViewUserEdit : public LogViewTest {
 protected:
  // keyClicks types at the cursor, so the cursor is moved to the end first.
  void type_at_end(const QString& text) {
    view.moveCursor(QTextCursor::End);
    QTest::keyClicks(&view, text);
  }
};

TEST_F(LogViewUserEdit, TypedTextGoesBackIntoThePane) {
  pane.append("one");
  pane.append("two");
  turn();
  type_at_end(QStringLiteral("!"));
  EXPECT_EQ(pane.lines(), (std::vector<std::string>{"one", "two!"}));
  // Return starts a new pane line rather than putting a newline inside "two!".
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClicks(&view, QStringLiteral("three"));
  EXPECT_EQ(pane.lines(), (std::vector<std::string>{"one", "two!", "three"}));
  EXPECT_FALSE(view.flush_pending()) << "the user's own text is not written again";

  // The program appends after what the user typed.
  pane.append("four");
  turn();
  EXPECT_EQ(view.toPlainText(), QStringLiteral("one\ntwo!\nthree\nfour"));
  expect_in_step();

  // Deleting everything leaves an empty pane.
  view.selectAll();
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_TRUE(pane.lines().empty());
}

// The user's "?" goes onto "a" in the pane, and the pending "b" stays after it. The next turn
// shows both without duplicating either.
TEST_F(LogViewUserEdit, AnEditWhileLinesArePendingKeepsThemAfterIt) {
  pane.append("a");
  turn();
  pane.append("b");
  ASSERT_TRUE(view.flush_pending());
  type_at_end(QStringLiteral("?"));
  EXPECT_EQ(pane.lines(), (std::vector<std::string>{"a?", "b"}));
  turn();
  EXPECT_EQ(view.toPlainText(), QStringLiteral("a?\nb"));
  expect_in_step();
}

// The document may still show lines the pane no longer has: a clear, a
// delete-last or a drop of old lines waits for the next flush. Whatever the
// user does in that time, those lines must not come back into the pane (and
// so into a saved log), the user's own text must, and so must the program's
// lines still waiting to be shown.
TEST_F(LogViewUserEdit, EditsNeverBringBackLinesThePaneHasLost) {
  // Each loss describes what the pane drops after the document showed three lines, which of those
  // lines must stay gone, and which new lines wait unshown.
  struct Loss {
    const char* what;
    std::function<void(LogPane&)> lose;
    std::vector<std::string> lost;
    std::vector<std::string> waiting;  // appended after the loss, not shown yet
  };
  const std::vector<Loss> losses = {
      {"clear", [](LogPane& p) { p.clear(); }, {"one", "two", "Writing Page 7..."}, {}},
      {"clear and the new search's lines",
       [](LogPane& p) {
         p.clear();
         p.append("searching devices, please wait...");
       },
       {"one", "two", "Writing Page 7..."},
       {"searching devices, please wait..."}},
      {"delete-last of the progress line",
       [](LogPane& p) {
         p.delete_last_line();
         p.append("Page 7 ... OK");
       },
       {"Writing Page 7..."},
       {"Page 7 ... OK"}},
      {"old lines dropped",  // the pane keeps at most 4 lines here
       [](LogPane& p) {
         p.append("four");
         p.append("five");
       },
       {"one", "two", "Writing Page 7..."},
       {"four", "five"}},
  };
  struct Edit {
    const char* what;
    std::function<void(TestableLogView&)> act;
    const char* typed;  // what must reach the pane, nullptr: nothing
  };
  const std::vector<Edit> edits = {
      {"type at the end",
       [](TestableLogView& v) {
         v.moveCursor(QTextCursor::End);
         QTest::keyClicks(&v, QStringLiteral("X"));
       },
       "X"},
      {"type at the start",
       [](TestableLogView& v) {
         v.moveCursor(QTextCursor::Start);
         QTest::keyClicks(&v, QStringLiteral("Y"));
       },
       "Y"},
      {"new line at the end",
       [](TestableLogView& v) {
         v.moveCursor(QTextCursor::End);
         QTest::keyClick(&v, Qt::Key_Return);
         QTest::keyClicks(&v, QStringLiteral("Z"));
       },
       "Z"},
      {"backspace in the middle",
       [](TestableLogView& v) {
         QTextCursor c = v.textCursor();
         // Half of the character count puts the cursor inside the shown text, away from both ends.
         c.setPosition(v.document()->characterCount() / 2);
         v.setTextCursor(c);
         QTest::keyClick(&v, Qt::Key_Backspace);
       },
       nullptr},
      {"select all and delete",
       [](TestableLogView& v) {
         v.selectAll();
         QTest::keyClick(&v, Qt::Key_Delete);
       },
       nullptr},
      {"paste (middle button, drop)",
       [](TestableLogView& v) {
         v.moveCursor(QTextCursor::End);
         QMimeData data;
         data.setText(QStringLiteral("pasted"));
         // Middle-button paste and drop both arrive through insertFromMimeData, which
         // TestableLogView makes callable here.
         v.insertFromMimeData(&data);
       },
       "pasted"},
  };

  // Every loss is paired with every edit, each on a fresh 4-line pane and its own view, so no pair
  // sees another's state.
  for (const Loss& loss : losses) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(loss.what) + ", then " + edit.what);
      LogPane small(LogPane::kMaxChars, 4);
      TestableLogView v(small);
      small.append("one");
      small.append("two");
      small.append("Writing Page 7...");
      // flush_now makes the document show the three lines. The loss then removes them from the
      // pane but not from the document, so a flush must be pending when the edit happens.
      v.flush_now();
      loss.lose(small);
      ASSERT_TRUE(v.flush_pending());
      edit.act(v);

      // Matches substrings, because typed text may join an existing line: "Y" typed at the start
      // ends up inside a line, not as a line of its own.
      const auto holds = [&](const std::string& text) {
        return std::any_of(small.lines().begin(), small.lines().end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
      };
      for (const std::string& gone : loss.lost) EXPECT_FALSE(holds(gone)) << gone << " came back";
      for (const std::string& w : loss.waiting) EXPECT_TRUE(holds(w)) << w << " was lost";
      if (edit.typed) {
        EXPECT_TRUE(holds(edit.typed)) << "the user's text was lost";
      }

      // After the turn the document is rewritten to equal the pane, whatever the edit did.
      turn();
      EXPECT_FALSE(v.flush_pending());
      QStringList shown;
      for (const std::string& l : small.lines()) shown << QString::fromStdString(l);
      EXPECT_EQ(v.toPlainText(), shown.join(QLatin1Char('\n')));
    }
  }
}

TEST_F(LogViewUserEdit, AfterAClearTheTypedTextIsAllThePaneHolds) {
  pane.append("one");
  pane.append("two");
  turn();
  pane.clear();
  type_at_end(QStringLiteral("X"));
  EXPECT_EQ(pane.lines(), std::vector<std::string>{"X"});

  // And what "Save Logfile" writes is the pane.
  TempDir dir;
  // An empty string from save_log_lines means success. Each line is written with CR LF.
  ASSERT_EQ(save_log_lines(dir.file("logfile.txt"), pane.lines()), "");
  EXPECT_EQ(read_file(dir.file("logfile.txt")), "X\r\n");
  turn();
  expect_in_step();
}

// The document still ends with "Writing Page 7...", which the pane has lost. The "!" typed after
// it lands on the last line both still share, "Page 6 ... OK", and the waiting result keeps its
// place after that.
TEST_F(LogViewUserEdit, TypingAfterTheProgressLineWasReplacedEditsTheLineBefore) {
  pane.append("Page 6 ... OK");
  pane.append("Writing Page 7...");
  turn();
  pane.delete_last_line();
  pane.append("Page 7 ... OK");
  type_at_end(QStringLiteral("!"));
  EXPECT_EQ(pane.lines(), (std::vector<std::string>{"Page 6 ... OK!", "Page 7 ... OK"}));
  turn();
  expect_in_step();
}

// An edit that arrives past every guard (here one made through the widget's
// own API) while the document shows lines the pane has lost is not copied;
// the document is rewritten from the pane.
TEST_F(LogViewUserEdit, AnEditOfLinesThePaneHasLostIsUndoneNotCopied) {
  // insertPlainText changes the document without the view's key handling. The pane stays unchanged
  // and a flush is marked, so the turn puts the document back to "three".
  pane.append("one");
  pane.append("two");
  turn();
  pane.clear();
  pane.append("three");
  view.moveCursor(QTextCursor::End);
  view.insertPlainText(QStringLiteral("X"));
  EXPECT_EQ(pane.lines(), std::vector<std::string>{"three"});
  EXPECT_TRUE(view.flush_pending());
  turn();
  expect_in_step();
}

// Program and user in random turns, with a pane that drops old lines: after
// every step no line the program cleared, deleted or saw dropped is back,
// and after every turn the document shows exactly the pane.
TEST(LogViewRandom, UserEditsNeverBringBackLostLines) {
  // The limits are small, 600 characters and 12 lines, so drops happen often within 1500 steps.
  LogPane pane(600, 12);
  TestableLogView view(pane);
  view.set_min_flush_interval(0);
  view.resize(300, 200);
  std::mt19937 rng(1116);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int next_id = 0;
  std::set<std::string> lost;  // tokens of lines the pane lost
  // A line starts with its token "<nnnnn>": removing characters from a token
  // never makes another one.
  const auto token_of = [](const std::string& line) {
    // A token is '<', five digits, '>': id 42 gives "<00042>". Removing characters shortens a
    // token, so a damaged one fails this test and never reads as another id.
    const bool ok = line.size() >= 7 && line[0] == '<' && line[6] == '>' &&
                    std::all_of(line.begin() + 1, line.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
    return ok ? line.substr(0, 7) : std::string();
  };
  const auto token = [](int id) {
    char text[16];
    std::snprintf(text, sizeof text, "<%05d>", id);
    return std::string(text);
  };
  const auto check = [&](int step) {
    for (const std::string& line : pane.lines())
      for (const std::string& t : lost)
        ASSERT_EQ(line.find(t), std::string::npos) << "step " << step << ": " << t << " came back in '" << line << "'";
  };

  for (int step = 0; step < 1500; ++step) {
    const int op = pick(100);
    // 45% appends of 0 to 59 dots after the token, 10% delete-last, 3% clear, 27% one key at a
    // random position, 3% deletion of a random selection, and the rest a turn followed by a full
    // compare.
    if (op < 45) {
      const std::vector<std::string> before = pane.lines();
      const std::size_t dropped = pane.dropped_lines();
      pane.append(token(next_id++) + " " + std::string(static_cast<std::size_t>(pick(60)), '.'));
      if (pane.dropped_lines() > dropped) {
        // All but the newest lines went, and the note took their place.
        const std::size_t gone = before.size() + 1 - (pane.size() - 1);
        for (std::size_t i = 0; i < gone && i < before.size(); ++i)
          if (!token_of(before[i]).empty()) lost.insert(token_of(before[i]));
      }
    } else if (op < 55) {
      // The token is recorded before the delete, while the line still exists.
      if (pane.size() > 0 && !token_of(pane.lines().back()).empty()) lost.insert(token_of(pane.lines().back()));
      pane.delete_last_line();
    } else if (op < 58) {
      for (const std::string& l : pane.lines())
        if (!token_of(l).empty()) lost.insert(token_of(l));
      pane.clear();
    } else if (op < 85) {
      QTextCursor c = view.textCursor();
      // characterCount counts the final paragraph separator, so pick's range 0 to count-1 is
      // always a valid cursor position.
      c.setPosition(pick(view.document()->characterCount()));
      view.setTextCursor(c);
      const Qt::Key keys[] = {Qt::Key_X, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete};
      QTest::keyClick(&view, keys[pick(4)]);
    } else if (op < 88) {
      QTextCursor c = view.textCursor();
      const int size = view.document()->characterCount();
      c.setPosition(pick(size));
      c.setPosition(pick(size), QTextCursor::KeepAnchor);
      view.setTextCursor(c);
      QTest::keyClick(&view, Qt::Key_Delete);
    } else {
      QCoreApplication::processEvents();
      QStringList shown;
      for (const std::string& l : pane.lines()) shown << QString::fromStdString(l);
      ASSERT_EQ(view.toPlainText(), shown.join(QLatin1Char('\n'))) << "step " << step;
    }
    check(step);
    // The bounds must hold after every step, user edits included.
    ASSERT_LE(pane.chars(), 600u);
    ASSERT_LE(pane.size(), 12u);
  }
}

// The bounded history of the LogPane.

// Hours of an endless firmware update with the trace on: per page a sent
// and a received trace line of 2,600 characters and the progress line
// replaced by its result. The pane stays within its limits, keeps a
// generous part of the history, and says once, in its first line, how many
// older lines it dropped.
TEST(LogPaneBound, EndlessTracedFirmwareUpdateStaysBounded) {
  LogPane pane;
  const std::string trace(2600, 'A');
  std::size_t appended = 0;
  // 12 updates of 512 pages at 4 lines each make 24,576 appended lines.
  for (int update = 0; update < 12; ++update) {
    for (int page = 0; page < 512; ++page) {
      const std::string progress = "Writing Page " + std::to_string(page) + "...";
      pane.append("-- TX " + trace);
      pane.append(progress);
      pane.append("-- RX " + trace);
      if (pane.last_line() == progress) pane.delete_last_line();
      pane.append("Page " + std::to_string(page) + " ... OK");
      appended += 4;
      ASSERT_LE(pane.chars(), LogPane::kMaxChars);
      ASSERT_LE(pane.size(), LogPane::kMaxLines);
    }
  }
  ASSERT_GT(pane.dropped_lines(), 0u);
  EXPECT_EQ(pane.lines().front(), pane.dropped_note(pane.dropped_lines()));
  EXPECT_EQ(std::count_if(pane.lines().begin(), pane.lines().end(),
                          [](const std::string& l) { return l.rfind("---", 0) == 0; }),
            1);
  // Each appended line is either counted as dropped or still held. The held lines exclude the
  // note, hence size() - 1.
  EXPECT_EQ(pane.dropped_lines() + pane.size() - 1, appended);
  EXPECT_EQ(pane.lines().back(), "Page 511 ... OK");
  EXPECT_GE(pane.chars(), LogPane::kMaxChars / 2) << "the history kept should be generous";
}

TEST(LogPaneBound, DropsComeInStepsUnderOneNoteAndKeepTheNewestLines) {
  struct Case {
    const char* what;
    std::size_t line_length;
  };
  // 10,000 characters and 400 lines: short lines hit the line limit, long
  // ones the character limit.
  for (const Case& c : {Case{"line limit", 8}, Case{"character limit", 200}}) {
    SCOPED_TRACE(c.what);
    LogPane pane(10'000, 400);
    int drops = 0;
    // A replaced range that starts at row 0 is counted as one drop.
    pane.observer.range_replaced = [&](std::size_t first, std::size_t, std::size_t) { drops += first == 0; };
    std::vector<std::string> appended;
    for (int i = 0; i < 2000; ++i) {
      std::string line = std::to_string(i) + ":";
      line.resize(c.line_length, '.');
      pane.append(line);
      appended.push_back(line);
      ASSERT_LE(pane.chars(), 10'000u);
      ASSERT_LE(pane.size(), 400u);
    }
    EXPECT_EQ(pane.lines().front(), pane.dropped_note(pane.dropped_lines()));
    EXPECT_EQ(pane.dropped_lines() + pane.size() - 1, appended.size());
    EXPECT_TRUE(std::equal(pane.lines().begin() + 1, pane.lines().end(),
                           appended.end() - static_cast<std::ptrdiff_t>(pane.size() - 1)));
    // Fewer than 250 drops in 2000 appends means each drop freed room for more than 8 appends on
    // average.
    EXPECT_LT(drops, 2000 / 8) << "a drop frees room for many lines";
  }
}

TEST(LogPaneBound, NoteSavesWithTheLinesAndAClearForgetsIt) {
  LogPane pane(10'000, 5);
  for (const char* l : {"a", "b", "c", "d", "e", "f"}) pane.append(l);
  // With a 5-line pane, appending "f" drops a, b and c together, leaving the note plus d, e and f.
  ASSERT_EQ(pane.dropped_lines(), 3u);
  const std::string note = pane.dropped_note(3);
  EXPECT_NE(note.find('3'), std::string::npos);
  EXPECT_EQ(pane.lines(), (std::vector<std::string>{note, "d", "e", "f"}));

  TempDir dir;
  ASSERT_EQ(save_log_lines(dir.file("logfile.txt"), pane.lines()), "");
  EXPECT_EQ(read_file(dir.file("logfile.txt")), note + "\r\nd\r\ne\r\nf\r\n");

  pane.clear();
  EXPECT_EQ(pane.dropped_lines(), 0u);
  // After the clear the count starts from zero, so the same six appends give a note of 3 again,
  // not 6.
  for (const char* l : {"1", "2", "3", "4", "5", "6"}) pane.append(l);
  EXPECT_EQ(pane.lines().front(), pane.dropped_note(3)) << "the count starts again";
}

TEST(LogPaneBound, TheNewestLineStaysEvenWhenItAloneIsOverTheLimit) {
  // The 100-character limit is smaller than either long line, yet each newest line is kept whole
  // beside a note. The second long line pushes out the first, and the note's count rises to 2.
  LogPane pane(100, 50);
  pane.append("old");
  pane.append(std::string(500, 'x'));
  EXPECT_EQ(pane.lines(), (std::vector<std::string>{pane.dropped_note(1), std::string(500, 'x')}));
  pane.append(std::string(300, 'y'));
  EXPECT_EQ(pane.lines(), (std::vector<std::string>{pane.dropped_note(2), std::string(300, 'y')}));
}

class SmallLogViewTest : public LogViewTest {
 protected:
  // 50 lines with a large character limit, so only the line limit drops lines in these tests.
  SmallLogViewTest() : LogViewTest(100'000, 50) {}
};

TEST_F(SmallLogViewTest, TheViewFollowsDropsAndHoldsNoMoreThanThePane) {
  view.resize(300, 120);
  view.show();
  for (int turns = 0; turns < 40; ++turns) {
    // Each turn adds 0 to 6 lines, so some turns change nothing. A turn that adds nothing must
    // still leave the view in step.
    for (int i = 0; i < turns % 7; ++i) pane.append("line " + std::to_string(turns) + "." + std::to_string(i));
    turn();
    expect_in_step();
    EXPECT_LE(view.document()->blockCount(), 50);
    // The view was at the end, so after every turn it must still be scrolled to the bottom.
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
  }
  EXPECT_GT(pane.dropped_lines(), 0u);
  view.hide();
}

TEST_F(SmallLogViewTest, AUserReadingOlderLinesKeepsThemInViewWhenOldLinesAreDropped) {
  view.resize(300, 120);
  view.show();
  for (int i = 0; i < 50; ++i) pane.append("line " + std::to_string(i));
  turn();
  QScrollBar* bar = view.verticalScrollBar();
  bar->setValue(30);
  ASSERT_EQ(view.firstVisibleBlock().text(), QStringLiteral("line 30"));
  pane.append("line 50");  // over the limit: the oldest lines go
  ASSERT_GT(pane.dropped_lines(), 0u);
  turn();
  expect_in_step();
  EXPECT_EQ(view.firstVisibleBlock().text(), QStringLiteral("line 30"));
  view.hide();
}

TEST_F(LogViewTest, FollowsTheEndOnlyWhenItWasAtTheEnd) {
  view.resize(300, 120);
  view.show();
  for (int i = 0; i < 200; ++i) pane.append("line " + std::to_string(i));
  turn();
  QScrollBar* bar = view.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum()) << "starting empty counts as at the end";

  bar->setValue(10);
  pane.append("more");
  turn();
  EXPECT_EQ(bar->value(), 10) << "a user reading older lines is not moved";

  // Back at the end, the view follows the new lines again.
  bar->setValue(bar->maximum());
  const int old_max = bar->maximum();
  pane.append("and more");
  pane.append("and even more");
  turn();
  EXPECT_GT(bar->maximum(), old_max);
  EXPECT_EQ(bar->value(), bar->maximum());
  view.hide();
}

}  // namespace
}  // namespace tvk::test
