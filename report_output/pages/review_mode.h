#pragma once

// The review option: grand total, summary ("Resumo"), checks ("Conferência")
// and page numbers. Off, every output is the plain report.
enum class ReviewMode { Off, On };
