/*
 * Gathers vertices in one text until the colour changes; each track point goes out at once, so a
 * segment follows the track points of its vertices.
 */
#include "kml/map/track_walk.h"

#include "kml/map/map_colours.h"

namespace kml_map {

HRESULT WalkTrack(size_t epoch_count, const std::function<TTrackEpoch(size_t)>& epoch, size_t ray_count,
                  uint8_t kind_bits, ITrackWalkSink& sink) {
  uint32_t piece_colour = kColourGray;
  std::string piece;
  size_t piece_count = 0;
  for (size_t i = 0; i < epoch_count; ++i) {
    const TTrackEpoch e = epoch(i);
    // All four bits must be set: state 0xF3 is skipped, 0x70 is walked.
    if ((e.state & kSkippedEpochState) == kSkippedEpochState) continue;
    if (!e.vertex) continue;
    const uint32_t colour = SolutionColour(e.flagged_red, e.state, kind_bits);
    if (colour != piece_colour) {
      // A lone vertex stays in the text and the count stays 1: colours A, B, B give one segment of
      // three vertices in colour B.
      if (piece_count > 1) {
        const HRESULT hr = sink.WriteSegment(piece, piece_colour);
        if (FAILED(hr)) return hr;
        piece.clear();
        piece_count = 0;
      }
      piece_colour = colour;
    }
    piece += *e.vertex;
    if (i >= ray_count) break;
    const HRESULT hr = sink.WriteTrackPoint(i, *e.vertex);
    if (FAILED(hr)) return hr;
    ++piece_count;
  }
  if (piece_count > 1) {
    const HRESULT hr = sink.WriteSegment(piece, piece_colour);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace kml_map
