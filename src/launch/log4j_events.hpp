#pragma once
// The game's console output under the vendor's logging configuration: that
// configuration writes every log event to standard output as an XML fragment,
//
//   <log4j:Event logger="..." timestamp="1700000000000" level="INFO" thread="Render thread">
//     <log4j:Message><![CDATA[Setting user: Player]]></log4j:Message>
//   </log4j:Event>
//
// and the reader turns each back into the lines the game writes without it
// ("[12:00:00] [Render thread/INFO]: Setting user: Player", then the lines of an attached
// stack trace). Output outside an event (the JVM's own lines, a mod printing to the
// console) passes through unchanged, as does an event that never closes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class Log4jEventReader {
 public:
  // Lines of one stream, in order, without their line feeds; each call gives the lines
  // that are now complete.
  std::vector<std::string> push(std::string_view line);
  // At the end of the stream: the lines of an event left open, unchanged.
  std::vector<std::string> finish();

  // An open event longer than this is given up and its lines pass through unchanged.
  static constexpr std::size_t MAX_EVENT_BYTES = 1 << 20;

 private:
  // The end of the open event's closing tag in `open_`, scanning on from where the last
  // call stopped (past CDATA sections: a message may hold the tag's text); none while the
  // event is still open.
  std::optional<std::size_t> event_end();

  bool in_event_ = false;
  std::string open_;         // the open event's lines, joined by line feeds
  std::size_t scanned_ = 0;  // how far event_end() has read `open_`
  bool in_section_ = false;  // ... and whether it stopped inside a CDATA section
};

// The lines one complete event stands for (`xml` from "<log4j:Event" to
// "</log4j:Event>"): the message's first line after "[HH:MM:SS] [thread/LEVEL]: ", in
// local time, then its further lines and those of the event's stack trace.
std::vector<std::string> log4j_event_lines(std::string_view xml);

}  // namespace kivo
