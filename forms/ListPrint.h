#pragma once

#include "commands/Outcome.h"
#include "forms/ListReport.h"

#include <QString>

class ListTarget;

namespace forms {

/// How many pages the print preview shows at most: a preview draws all its pages before it
/// shows one, which a list of thousands of pages would take minutes and much memory for.
constexpr int previewPageLimit = 50;

/// Said on Windows when no printer is installed, where the print dialog cannot open.
QString noPrinterMessage();

/// The target's list as the grid shows it (its columns, their captions, in its order; the
/// table's decimal columns as numbers), headed by the condition in force, printed now.
ListReport windowReport(const ListTarget& target);

/// Writes `report` as an A4 PDF to `path`. The file is written under a part name in the same
/// folder and replaces `path` only when it is whole and durable: a failed write (a full disk),
/// or `progress` stopping it (then `*stopped` is set), leaves `path` as it was.
commands::Outcome writePdf(ListReport& report, const QString& path,
                           const ListReport::Progress& progress = {}, bool* stopped = nullptr);

/// Asks for a printer, shows a preview of the first pages and prints the list after the
/// user confirms it, with a progress dialog that can stop it. Printed to a PDF file, the file
/// is written as writePdf() writes one: a failure or a stop leaves an old file as it was.
void printList(ListTarget& target);
/// Asks for a file (confirming a replacement) and writes the list there as a PDF, with a
/// progress dialog that can stop it.
void exportListPdf(ListTarget& target);

} // namespace forms
