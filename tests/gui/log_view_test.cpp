// Memo1: batching of appends per event-loop turn, the order of clear and
// delete-last against pending appends, the user's edits going back into
// the LogPane, and the scroll position.

#include <QCoreApplication>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/gui/log_view.h"
#include "app/model/log_pane.h"

namespace tvk::test {
namespace {

class LogViewTest : public ::testing::Test {
 protected:
  // Every turn that changed the pane flushes; the rate limit has its own test.
  LogViewTest() { view.set_min_flush_interval(0); }

  static void turn() { QCoreApplication::processEvents(); }

  QString pane_text() const {
    QStringList lines;
    for (const std::string& l : pane.lines()) lines << QString::fromStdString(l);
    return lines.join(QLatin1Char('\n'));
  }
  // The document shows exactly the pane: same text, one block per line.
  void expect_in_step() const {
    EXPECT_FALSE(view.flush_pending());
    EXPECT_EQ(view.toPlainText(), pane_text());
    EXPECT_EQ(static_cast<std::size_t>(view.document()->blockCount()), std::max<std::size_t>(1, pane.size()));
  }

  LogPane pane;
  LogView view{pane};
};

TEST_F(LogViewTest, TwoThousandAppendsBecomeOneInsertionAtTheEndOfTheTurn) {
  const std::string line(2700, 'x');
  int insertions = 0;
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
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    pane.clear();
    view.flush_now();
    for (const Step& s : c.steps) {
      switch (s.op) {
        case S::Append: pane.append(s.text); break;
        case S::Flush: turn(); break;
        case S::DeleteLast: pane.delete_last_line(); break;
        case S::Clear: pane.clear(); break;
        case S::Replace: pane.set_lines({s.text}); break;
      }
    }
    turn();
    EXPECT_EQ(view.toPlainText().toStdString(), c.shown);
    expect_in_step();
  }
}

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
    ASSERT_EQ(view.toPlainText(), pane_text()) << "round " << round;
    ASSERT_EQ(static_cast<std::size_t>(view.document()->blockCount()), std::max<std::size_t>(1, pane.size()));
  }
}

TEST_F(LogViewTest, SeparatorCharactersInsideALineDoNotSplitIt) {
  pane.append(std::string("a\rb") + "\xE2\x80\xA8" + "c" + "\xE2\x80\xA9" + "d");
  pane.append("next");
  turn();
  ASSERT_EQ(view.document()->blockCount(), 2);
  EXPECT_EQ(view.document()->lastBlock().text(), QStringLiteral("next"));
  pane.delete_last_line();
  turn();
  EXPECT_EQ(view.document()->blockCount(), 1);
}

class LogViewUserEdit : public LogViewTest {
 protected:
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
