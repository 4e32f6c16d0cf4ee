// How much a log line costs in Memo1 with the trace on: 2,000 lines of
// 2,700 characters (a firmware transfer adds two per page), written
//   - all in one event-loop turn (a burst of datagrams),
//   - one per turn (datagrams arriving one by one),
// through LogPane -> LogView, compared with QPlainTextEdit::appendPlainText
// per line (with the widget's default font, and with the font the LogView
// uses). Each run ends with one paint of the view, so the layout and
// drawing of what becomes visible count too. Prints milliseconds per line.
// Run with QT_QPA_PLATFORM=offscreen or on a desktop.

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/gui/log_view.h"
#include "app/model/log_pane.h"

namespace {

constexpr int kLines = 2000;
constexpr std::size_t kLineLength = 2700;

std::vector<std::string> trace_lines() {
  std::vector<std::string> lines;
  lines.reserve(kLines);
  for (int i = 0; i < kLines; ++i) {
    std::string line = "-- TX Time(" + std::to_string(1000 + i) + ") UDP Len(526) CA(4): ";
    while (line.size() < kLineLength) line += "0xA5 ";
    line.resize(kLineLength);
    lines.push_back(std::move(line));
  }
  return lines;
}

void turn() { QCoreApplication::processEvents(); }

// The last turn's changes on the screen.
void painted(QAbstractScrollArea& view) { view.viewport()->repaint(); }

struct Result {
  const char* what;
  double ms_per_line;
  int blocks;
};

template <typename View>
void prepare(View& view) {
  view.resize(460, 380);
  view.show();
  turn();
}

Result log_view_one_turn(const std::vector<std::string>& lines) {
  tvk::LogPane pane;
  tvk::LogView view(pane);
  prepare(view);
  QElapsedTimer clock;
  clock.start();
  for (const std::string& l : lines) pane.append(l);
  turn();
  painted(view);
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  return {"LogView, all lines in one turn", ms / kLines, view.document()->blockCount()};
}

Result log_view_turn_per_line(const std::vector<std::string>& lines, int min_flush_interval_ms) {
  tvk::LogPane pane;
  tvk::LogView view(pane);
  view.set_min_flush_interval(min_flush_interval_ms);
  prepare(view);
  QElapsedTimer clock;
  clock.start();
  for (const std::string& l : lines) {
    pane.append(l);
    turn();
  }
  view.flush_now();  // what is still waiting for the interval
  painted(view);
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  return {min_flush_interval_ms == 0 ? "LogView, one line per turn, flush every turn"
                                     : "LogView, one line per turn, flush >= 40 ms apart",
          ms / kLines, view.document()->blockCount()};
}

Result page_transfer_pattern(const std::vector<std::string>& lines) {
  // Per page: trace TX, progress line, trace RX, progress line replaced by
  // its result; one turn per datagram.
  tvk::LogPane pane;
  tvk::LogView view(pane);
  prepare(view);
  QElapsedTimer clock;
  clock.start();
  for (int page = 0; page < kLines / 2; ++page) {
    pane.append(lines[static_cast<std::size_t>(2 * page)]);
    pane.append("Writing Page " + std::to_string(page) + "...");
    turn();
    pane.append(lines[static_cast<std::size_t>(2 * page + 1)]);
    pane.delete_last_line();
    pane.append("Page " + std::to_string(page) + " ... OK");
    turn();
  }
  view.flush_now();
  painted(view);
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  return {"LogView, page transfer (2 turns per page)", ms / kLines, view.document()->blockCount()};
}

Result naive(const std::vector<std::string>& lines, bool turn_per_line, bool log_view_font) {
  QPlainTextEdit view;
  view.setLineWrapMode(QPlainTextEdit::NoWrap);
  if (log_view_font) {
    QFont font = view.font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    view.setFont(font);
  }
  prepare(view);
  QElapsedTimer clock;
  clock.start();
  for (const std::string& l : lines) {
    view.appendPlainText(QString::fromStdString(l));
    if (turn_per_line) turn();
  }
  turn();
  painted(view);
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const char* what = turn_per_line ? (log_view_font ? "appendPlainText, one line per turn, LogView font"
                                                    : "appendPlainText, one line per turn")
                                   : (log_view_font ? "appendPlainText, all lines in one turn, LogView font"
                                                    : "appendPlainText, all lines in one turn");
  return {what, ms / kLines, view.document()->blockCount()};
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // Each case runs this often and the best time counts, so that other load
  // on the machine does not decide the figures.
  const int repeat = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::vector<std::string> lines = trace_lines();
  const std::vector<std::function<Result()>> runs = {
      [&] { return log_view_one_turn(lines); },
      [&] { return log_view_turn_per_line(lines, tvk::LogView::kDefaultMinFlushIntervalMs); },
      [&] { return log_view_turn_per_line(lines, 0); },
      [&] { return page_transfer_pattern(lines); },
      [&] { return naive(lines, false, false); },
      [&] { return naive(lines, true, false); },
      [&] { return naive(lines, false, true); },
      [&] { return naive(lines, true, true); },
  };
  std::printf("%d lines of %zu characters, best of %d runs\n", kLines, kLineLength, repeat);
  std::vector<double> best;
  for (const auto& run : runs) {
    Result r = run();
    for (int i = 1; i < repeat; ++i) {
      const Result again = run();
      if (again.ms_per_line < r.ms_per_line) r = again;
    }
    best.push_back(r.ms_per_line);
    std::printf("%-54s %8.4f ms/line  (%d blocks)\n", r.what, r.ms_per_line, r.blocks);
  }
  std::printf("appendPlainText / LogView: burst %.0fx, one line per turn %.0fx\n", best[4] / best[0],
              best[5] / best[1]);
  return 0;
}
