// The JSON form of a Record: {"solution":{"Dense"|"Sparse":{name:[sample,...]}},
// "num_occurrences":[...]}, a sparse sample as [indices, values, shape] and a dense one as
// {"v":1,"dim":[...],"data":[...]}.
#include "old_sample_set/frame.hpp"
#include "old_sample_set/json.hpp"
#include "old_sample_set/record.hpp"

namespace orv::legacy {

namespace {

// ---------------------------------------------------------------------------------------------
// Writing.

void write_coo(std::string& out, const COOFormat& c) {
  // A sparse sample as one JSON array: the per-axis index lists nested in an array, then the
  // values, then the shape; read_coo's array form reads it back.
  out += "[[";
  for (std::size_t d = 0; d < c.non_zero_indices.size(); ++d) {
    if (d > 0) out.push_back(',');
    json::write_u64_list(out, c.non_zero_indices[d]);
  }
  out += "],";
  json::write_f64_list(out, c.non_zero_values);
  out.push_back(',');
  json::write_u64_list(out, c.shape);
  out.push_back(']');
}

void write_nd_array(std::string& out, const NdArray& a) {
  // Version 1 is the only one read_version accepts when reading back.
  out += "{\"v\":1,\"dim\":";
  json::write_u64_list(out, a.shape);
  out += ",\"data\":";
  json::write_f64_list(out, a.data);
  out.push_back('}');
}

template <class Map, class F>
void write_solution_map(std::string& out, const char* variant, const Map& map, F&& write_sample) {
  // Externally tagged: the variant name is the single key, and its value is the name-to-samples
  // object.
  out += "{\"";
  out += variant;
  out += "\":{";
  bool first = true;
  for (const auto& [name, samples] : map) {
    if (!first) out.push_back(',');
    first = false;
    json::write_string(out, name);
    out += ":[";
    for (std::size_t k = 0; k < samples.size(); ++k) {
      if (k > 0) out.push_back(',');
      write_sample(out, samples[k]);
    }
    out.push_back(']');
  }
  out += "}}";
}

// ---------------------------------------------------------------------------------------------
// Reading.

constexpr const char* kArray = "ndarray representation";

std::vector<std::vector<std::uint64_t>> read_index_lists(json::Reader& r) {
  std::vector<std::vector<std::uint64_t>> out;
  // An array of index lists, one per axis.
  json::read_seq(r, [&](json::SeqAccess& seq) {
    while (seq.next()) out.push_back(json::read_u64_list(r));
  });
  return out;
}

COOFormat read_coo(json::Reader& r) {
  COOFormat c;
  // Accepted as an array of three parts or as an object with the three field names; unknown object
  // fields are skipped, and repeated or missing ones are rejected.
  json::read_struct(
      r, "struct COOFormat",
      [&](json::SeqAccess& seq) {
        const char* expecting = "struct COOFormat with 3 elements";
        if (!seq.next()) json::invalid_length(0, expecting);
        c.non_zero_indices = read_index_lists(r);
        if (!seq.next()) json::invalid_length(1, expecting);
        c.non_zero_values = json::read_f64_list(r);
        if (!seq.next()) json::invalid_length(2, expecting);
        c.shape = json::read_u64_list(r);
      },
      [&](json::MapAccess& map) {
        // The flags catch repeated fields in the loop and missing ones after it.
        bool indices = false, values = false, shape = false;
        while (auto key = map.next_key()) {
          if (*key == "non_zero_indices") {
            if (indices) json::duplicate_field(*key);
            indices = true;
            map.value();
            c.non_zero_indices = read_index_lists(r);
          } else if (*key == "non_zero_values") {
            if (values) json::duplicate_field(*key);
            values = true;
            map.value();
            c.non_zero_values = json::read_f64_list(r);
          } else if (*key == "shape") {
            if (shape) json::duplicate_field(*key);
            shape = true;
            map.value();
            c.shape = json::read_u64_list(r);
          } else {
            map.value();
            r.ignore_value();
          }
        }
        if (!indices) json::missing_field("non_zero_indices");
        if (!values) json::missing_field("non_zero_values");
        if (!shape) json::missing_field("shape");
      });
  return c;
}

std::uint64_t read_version(json::Reader& r) {
  // Read as an unsigned value of at most 255, then only 1 is accepted.
  std::uint64_t v = json::read_unsigned(r, "u8", 255);
  if (v != 1) json::custom("unknown array version: " + std::to_string(v));
  return v;
}

std::vector<std::uint64_t> read_dim(json::Reader& r) {
  std::vector<std::uint64_t> out;
  // Each extent may be any 64-bit unsigned value; check_size catches products that do not fit.
  json::read_seq(r, [&](json::SeqAccess& seq) {
    while (seq.next()) out.push_back(json::read_unsigned(r, "usize", UINT64_MAX));
  });
  return out;
}

// The element count must be the product of the extents (an overflowing product never is).
void check_size(const NdArray& a) {
  // Example: dim [2, 3] needs six data values, dim [2, 0] none, and dim [] exactly one, the empty
  // product.
  const std::optional<std::uint64_t> n = shape_element_count(a.shape);
  if (!n || *n != a.data.size()) json::custom("data and dimension must match in size");
}

NdArray read_nd_array(json::Reader& r) {
  NdArray a;
  json::read_struct(
      r, kArray,
      [&](json::SeqAccess& seq) {
        // Array form [version, dim, data], checked for size once all three parts are read.
        if (!seq.next()) json::invalid_length(0, kArray);
        read_version(r);
        if (!seq.next()) json::invalid_length(1, kArray);
        a.shape = read_dim(r);
        if (!seq.next()) json::invalid_length(2, kArray);
        a.data = json::read_f64_list(r);
        check_size(a);
      },
      [&](json::MapAccess& map) {
        // Unlike read_coo, an unknown field is an error here, and a repeated field is simply read
        // again, keeping the later value.
        bool v = false, data = false, dim = false;
        while (auto key = map.next_key()) {
          if (*key == "v") {
            map.value();
            read_version(r);
            v = true;
          } else if (*key == "data") {
            map.value();
            a.data = json::read_f64_list(r);
            data = true;
          } else if (*key == "dim") {
            map.value();
            a.shape = read_dim(r);
            dim = true;
          } else {
            r.error_here("unknown field `" + *key + "`, expected one of `v`, `dim`, `data`");
          }
        }
        if (!v) json::missing_field("v");
        if (!data) json::missing_field("data");
        if (!dim) json::missing_field("dim");
        // Size is checked only after every field has been read, so dim and data may come in either
        // order.
        check_size(a);
      });
  return a;
}

// name -> [sample, ...]; a name given twice keeps the later list.
template <class T>
std::map<std::string, std::vector<T>> read_samples_by_name(json::Reader& r, T (*read_sample)(json::Reader&)) {
  std::map<std::string, std::vector<T>> out;
  json::read_map(r, [&](json::MapAccess& map) {
    while (auto key = map.next_key()) {
      map.value();
      std::vector<T> samples;
      json::read_seq(r, [&](json::SeqAccess& seq) {
        while (seq.next()) samples.push_back(read_sample(r));
      });
      out.insert_or_assign(std::move(*key), std::move(samples));
    }
  });
  return out;
}

// The variant name of a solution; unknown names fail where the name ends.
bool read_variant_is_dense(json::Reader& r) {
  // An unknown name fails at the end of the name that was read.
  std::string name = r.parse_string();
  if (name == "Sparse") return false;
  if (name == "Dense") return true;
  r.error_here("unknown variant `" + name + "`, expected `Sparse` or `Dense`");
}

Solution read_solution(json::Reader& r) {
  // Parsed by hand. A bare string is a variant with no content and always fails, but only after
  // its name passes the unknown-variant check; an object must hold exactly one variant key.
  int c = r.peek_ws();
  if (c < 0) r.error_peek("EOF while parsing a value");
  if (c == '"') {
    r.eat();
    read_variant_is_dense(r);
    json::custom("invalid type: unit variant, expected newtype variant");
  }
  if (c != '{') r.error_peek("expected value");
  r.eat();
  c = r.peek_ws();
  if (c < 0) r.error_peek("EOF while parsing a value");
  if (c != '"') r.invalid_type("variant identifier");
  r.eat();
  const bool dense = read_variant_is_dense(r);
  // The variant's content follows its colon, and the variant decides whether samples are read as
  // arrays or as sparse parts.
  r.object_colon();
  Solution s = dense ? Solution(std::in_place_index<1>, read_samples_by_name(r, &read_nd_array))
                     : Solution(std::in_place_index<0>, read_samples_by_name(r, &read_coo));
  // The object must close after its single variant; a comma and a second key give "expected
  // value".
  c = r.peek_ws();
  if (c == '}') {
    r.eat();
    return s;
  }
  r.error_here(c < 0 ? "EOF while parsing an object" : "expected value");
}

Record read_record(json::Reader& r) {
  Record rec;
  // Accepted as [solution, num_occurrences] or as an object; unknown object fields are skipped,
  // and repeated or missing ones are rejected.
  json::read_struct(
      r, "struct PyRecord",
      [&](json::SeqAccess& seq) {
        const char* expecting = "struct PyRecord with 2 elements";
        if (!seq.next()) json::invalid_length(0, expecting);
        rec.solution = read_solution(r);
        if (!seq.next()) json::invalid_length(1, expecting);
        rec.num_occurrences = json::read_u64_list(r);
      },
      [&](json::MapAccess& map) {
        bool solution = false, counts = false;
        while (auto key = map.next_key()) {
          if (*key == "solution") {
            if (solution) json::duplicate_field(*key);
            solution = true;
            map.value();
            rec.solution = read_solution(r);
          } else if (*key == "num_occurrences") {
            if (counts) json::duplicate_field(*key);
            counts = true;
            map.value();
            rec.num_occurrences = json::read_u64_list(r);
          } else {
            map.value();
            r.ignore_value();
          }
        }
        if (!solution) json::missing_field("solution");
        if (!counts) json::missing_field("num_occurrences");
      });
  return rec;
}

}  // namespace

std::string record_to_json(const Record& r) {
  std::string out = "{\"solution\":";
  // Dense samples are written as v/dim/data objects under "Dense" and sparse ones as three-part
  // arrays under "Sparse", followed by the counts; read_record accepts this layout back.
  if (const auto* dense = std::get_if<1>(&r.solution)) {
    write_solution_map(out, "Dense", *dense, write_nd_array);
  } else {
    write_solution_map(out, "Sparse", std::get<0>(r.solution), write_coo);
  }
  out += ",\"num_occurrences\":";
  json::write_u64_list(out, r.num_occurrences);
  out.push_back('}');
  return out;
}

Record record_from_json(std::string_view text) { return parse_json_text(text, read_record); }

}  // namespace orv::legacy
