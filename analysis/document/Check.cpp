/*
 * Checks the tape in two passes and returns a message for the first fault met, or an empty string.
 * The first pass takes every node in tape order and tests its range and links against the file and
 * its parent. The second relies on those links to step through the children of the file and image
 * nodes, demanding that they follow one another without a break.
 */
#include "document/Check.h"

#include <string>

namespace kalvoren::document {
namespace {

std::string Where(std::uint32_t i, const Node& n) {
  return "node " + std::to_string(i) + " (" + ToString(n.kind) + " at " + std::to_string(n.offset) +
         ", " + std::to_string(n.length) + " bytes)";
}

// Whether a node's children must cover it without gaps or overlaps.
bool Tiled(NodeKind k) {
  return k == NodeKind::kFile || k == NodeKind::kImage;
}

}  // namespace

std::string CheckShape(const Document& doc) {
  const Span<Node> nodes = doc.Nodes();
  const std::uint64_t size = doc.Bytes().size;
  if (nodes.empty()) return "no root";
  const Node& root = nodes[0];
  if (root.kind != NodeKind::kFile || root.offset != 0 || root.length != size ||
      root.next != nodes.size || root.parent != kNoNode)
    return "the root does not hold the file";
  // Parents come before their children on the tape, so a parent has passed its own tests before a
  // child is measured against it.
  for (std::uint32_t i = 0; i < nodes.size; ++i) {
    const Node& n = nodes[i];
    if (n.End() > size) return Where(i, n) + " ends past the file";
    if (n.next <= i || n.next > nodes.size) return Where(i, n) + " has a bad subtree end";
    if (i == 0) continue;
    if (n.parent >= i) return Where(i, n) + " has a parent after it";
    const Node& p = nodes[n.parent];
    if (n.next > p.next) return Where(i, n) + " runs past its parent's subtree";
    // Below an IFD entry (MP entries, of a one-byte type) or CIFF record lies what its value holds.
    const bool pointer = p.kind == NodeKind::kIfdEntry || p.kind == NodeKind::kCiffRecord;
    const std::uint64_t from = pointer ? p.b : p.offset;
    // The sum is widened to 64 bits, because two 32-bit fields could wrap and make the upper bound
    // too small.
    const std::uint64_t to = pointer ? std::uint64_t{p.b} + p.a : p.End();
    if (n.offset < from || n.End() > to) return Where(i, n) + " lies outside its parent";
    if (n.kind == NodeKind::kFile) return Where(i, n) + " is a second root";
  }
  for (std::uint32_t i = 0; i < nodes.size; ++i) {
    const Node& n = nodes[i];
    if (!Tiled(n.kind)) continue;
    std::uint64_t at = n.offset;
    for (std::uint32_t c : doc.Children(i)) {
      const Node& k = nodes[c];
      if (k.parent != i) return Where(c, k) + " does not name its parent";
      // With one child at 0 of 20 bytes, the next must start at 20: 24 is a gap, 16 an overlap.
      if (k.offset != at) {
        return Where(c, k) +
               (k.offset > at ? " leaves a gap before it" : " overlaps the node before");
      }
      // An empty node would pass the offset test and cover nothing.
      if (k.length == 0) return Where(c, k) + " is empty";
      at = k.End();
    }
    if (at != n.End()) return Where(i, n) + " is not covered to its end";
  }
  return {};
}

}  // namespace kalvoren::document
