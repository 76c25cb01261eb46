(* Queens 13 over lists: the twin of queens.abc. *)
let rec safe column d = function
  | [] -> true
  | q :: rest -> q <> column && q <> column + d && q <> column - d && safe column (d + 1) rest

let rec count row placed =
  if row = 13 then 1
  else begin
    let total = ref 0 in
    for column = 0 to 12 do
      if safe column 1 placed then total := !total + count (row + 1) (column :: placed)
    done;
    !total
  end

let () = Printf.printf "%d\n" (count 0 [])
