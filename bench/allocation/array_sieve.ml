(* Sieve of Eratosthenes over 10^7 booleans: the twin of array_sieve.abc. *)
let n = 10_000_000

let () =
  let flags = Bytes.make n '\001' in
  let count = ref 0 in
  for i = 2 to n - 1 do
    if Bytes.unsafe_get flags i <> '\000' then begin
      incr count;
      let j = ref (i * i) in
      while !j < n do
        Bytes.unsafe_set flags !j '\000';
        j := !j + i
      done
    end
  done;
  Printf.printf "%d\n" !count
