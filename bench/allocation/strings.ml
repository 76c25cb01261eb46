(* Strings: the twin of strings.abc. *)
let () =
  let prev = ref "" and acc = ref 0 in
  for i = 0 to 4_999_999 do
    let t = "item-" ^ string_of_int i in
    let c = compare t !prev in
    acc := !acc + (if c < 0 then -1 else if c > 0 then 1 else 0) + String.length (String.sub t 2 (min 5 (String.length t - 2)));
    prev := t
  done;
  Printf.printf "%d\n" !acc
