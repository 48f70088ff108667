#pragma once
// The shape of the dataset library's errors: a kind to branch on and the text they show.
#include <exception>
#include <string>
#include <utility>

namespace orv::ds {

template <class KindT>
class KindedError : public std::exception {
 public:
  using Kind = KindT;
  KindedError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Kind kind_;
  std::string text_;
};

}  // namespace orv::ds
