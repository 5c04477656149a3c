<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>FieldCheck</name>
    <message>
        <source>「%1」に、保存できない文字があります: %2
このままでは「?」や別の文字に変わって保存されるため、ほかの文字に書き換えてください。</source>
        <translation>&quot;%1&quot; contains characters that cannot be saved: %2
They would be saved as &quot;?&quot; or as other characters; replace them with other characters.</translation>
    </message>
    <message>
        <source>次のファイルは、名前に保存できない文字（%1）があるため、追加しませんでした。
%2
ファイルの名前をこの文字のない名前に変えてから、選び直してください。</source>
        <translation>The following files were not added because their names contain characters that cannot be saved (%1).
%2
Rename the files without these characters, then choose them again.</translation>
    </message>
    <message>
        <source>「%1」の値 %2 は、使える範囲（%3～%4）の外です。範囲内の値に直してください。</source>
        <translation>The value %2 of &quot;%1&quot; is outside the allowed range (%3 to %4). Enter a value within the range.</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <source>%1 は既に存在します。<byte value="xd"/>
置き換えますか？</source>
        <translation>%1 already exists.<byte value="xd"/>
Do you want to replace it?</translation>
    </message>
    <message>
        <source>%1<byte value="xd"/>
ファイルが見つかりません。<byte value="xd"/>
ファイル名を確かめてください。</source>
        <translation>%1<byte value="xd"/>
File not found.<byte value="xd"/>
Check the file name.</translation>
    </message>
</context>
<context>
    <name>JobListModel</name>
    <message>
        <source>コメント</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>電話番号</source>
        <translation>Phone Numbers</translation>
    </message>
    <message>
        <source>開始時刻</source>
        <translation>Start Time</translation>
    </message>
    <message>
        <source>次回電話時刻</source>
        <translation>Next Call Time</translation>
    </message>
    <message>
        <source>終了時刻</source>
        <translation>End Time</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>回数</source>
        <translation>Calls</translation>
    </message>
    <message>
        <source>結果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>結果 %1</source>
        <translation>Result %1</translation>
    </message>
</context>
<context>
    <name>JobSpace</name>
    <message>
        <source>電話</source>
        <translation>Telephone</translation>
    </message>
    <message>
        <source>送信トレイ</source>
        <translation>Outbox</translation>
    </message>
    <message>
        <source>送信済み</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>送信キュー</source>
        <translation>Send Queue</translation>
    </message>
    <message>
        <source>これから送信されるジョブです。次回電話時刻を過ぎると送信キューに、ジョブアイテムを追加します</source>
        <translation>Jobs still to be sent. Once a job&apos;s next call time has passed, a job item is added to the Send Queue.</translation>
    </message>
    <message>
        <source>送信済みのジョブアイテムです</source>
        <translation>Job items that have been sent.</translation>
    </message>
    <message>
        <source>指定時刻になったため実際にコールをしているジョブアイテムです</source>
        <translation>Job items whose time has come and which are being called now.</translation>
    </message>
    <message>
        <source>キューの中に関連するジョブアイテムが存在するため削除できません。</source>
        <translation>The job cannot be deleted because one of its job items is in the queue.</translation>
    </message>
    <message>
        <source>連絡者の操作により、キューから削除しました</source>
        <translation>Removed from the queue by the caller.</translation>
    </message>
    <message>
        <source>送信キューにジョブアイテムが残っているため、ジョブファイルを開けません。<byte value="xd"/>
送信キューが空になってから開いてください。</source>
        <translation>The job file cannot be opened while job items remain in the Send Queue.<byte value="xd"/>
Open it once the Send Queue is empty.</translation>
    </message>
    <message>
        <source>ジョブファイルを開く</source>
        <translation>Open Job File</translation>
    </message>
    <message>
        <source>ジョブの保存</source>
        <translation>Save Jobs</translation>
    </message>
    <message>
        <source>ジョブファイル(*.job);;すべてのファイル(*.*)</source>
        <translation>Job Files (*.job);;All Files (*.*)</translation>
    </message>
    <message>
        <source>ログの保存</source>
        <translation>Save Log</translation>
    </message>
    <message>
        <source>ログ(*.log);;すべてのファイル(*.*)</source>
        <translation>Logs (*.log);;All Files (*.*)</translation>
    </message>
    <message>
        <source>ファイル %1 を作成できません</source>
        <translation>Cannot create file %1</translation>
    </message>
    <message>
        <source>ストリームへの書き込みエラー</source>
        <translation>Stream write error</translation>
    </message>
    <message>
        <source>フォルダ</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>ジョブ一覧</source>
        <translation>Job List</translation>
    </message>
    <message>
        <source>ログ</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>ツールバー</source>
        <translation>Tool Bar</translation>
    </message>
    <message>
        <source>ステータスバー</source>
        <translation>Status Bar</translation>
    </message>
    <message>
        <source>メインメニュー</source>
        <translation>Main Menu</translation>
    </message>
    <message>
        <source>その他のメニュー</source>
        <translation>More Menus</translation>
    </message>
    <message>
        <source>フォルダとジョブ一覧の境界</source>
        <translation>Border between Folders and Job List</translation>
    </message>
    <message>
        <source>ジョブ一覧とログの境界</source>
        <translation>Border between Job List and Log</translation>
    </message>
    <message>
        <source>開く...</source>
        <translation>Open...</translation>
    </message>
    <message>
        <source>ファイルを開く</source>
        <translation>Opens a file</translation>
    </message>
    <message>
        <source>保存...</source>
        <translation>Save...</translation>
    </message>
    <message>
        <source>ファイルを保存します</source>
        <translation>Saves the jobs to a file</translation>
    </message>
    <message>
        <source>ログの保存...</source>
        <translation>Save Log...</translation>
    </message>
    <message>
        <source>ログを保存します</source>
        <translation>Saves the log</translation>
    </message>
    <message>
        <source>アプリケーションの終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>アプリケーションを終了します</source>
        <translation>Quits the application</translation>
    </message>
    <message>
        <source>追加...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>ジョブを追加します</source>
        <translation>Adds a job</translation>
    </message>
    <message>
        <source>編集...</source>
        <translation>Edit...</translation>
    </message>
    <message>
        <source>ジョブを編集します</source>
        <translation>Edits the job</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>ジョブを削除します</source>
        <translation>Deletes the job</translation>
    </message>
    <message>
        <source>開始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>ジョブを開始します</source>
        <translation>Starts the job</translation>
    </message>
    <message>
        <source>一時停止</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>ジョブを一時停止します</source>
        <translation>Pauses the job</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>ジョブを停止します</source>
        <translation>Stops the job</translation>
    </message>
    <message>
        <source>コピー</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>ジョブをコピーします</source>
        <translation>Copies the job</translation>
    </message>
    <message>
        <source>貼り付け</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>コピーしたジョブを貼りつけます</source>
        <translation>Pastes the copied job</translation>
    </message>
    <message>
        <source>すべて選択</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>すべてを選択します</source>
        <translation>Selects everything</translation>
    </message>
    <message>
        <source>キューから削除</source>
        <translation>Remove from Queue</translation>
    </message>
    <message>
        <source>キューから削除します</source>
        <translation>Removes the job item from the queue</translation>
    </message>
    <message>
        <source>電話を切断</source>
        <translation>Hang Up</translation>
    </message>
    <message>
        <source>電話を切断します</source>
        <translation>Hangs up the call</translation>
    </message>
    <message>
        <source>環境設定...</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source>全般の設定をおこないます</source>
        <translation>Changes the general settings</translation>
    </message>
    <message>
        <source>バージョン情報...</source>
        <translation>About Quorlin...</translation>
    </message>
    <message>
        <source>バージョン情報を表示します</source>
        <translation>Shows the version information</translation>
    </message>
    <message>
        <source>表示...</source>
        <translation>Show...</translation>
    </message>
    <message>
        <source>フォームを閉じる</source>
        <translation>Close Window</translation>
    </message>
    <message>
        <source>フォームを非表示にします。終了はしません</source>
        <translation>Hides the window; the program keeps running</translation>
    </message>
    <message>
        <source>ツールバーを表示します</source>
        <translation>Shows the tool bar</translation>
    </message>
    <message>
        <source>ステータスバーを表示します</source>
        <translation>Shows the status bar</translation>
    </message>
    <message>
        <source>最新の情報に更新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>送信トレイへ移動</source>
        <translation>Move to Outbox</translation>
    </message>
    <message>
        <source>ジョブを送信トレイに戻します</source>
        <translation>Moves the job back to the Outbox</translation>
    </message>
    <message>
        <source>送信済みへ移動</source>
        <translation>Move to Sent</translation>
    </message>
    <message>
        <source>ジョブを終了して送信済みに移します</source>
        <translation>Ends the job and moves it to Sent</translation>
    </message>
    <message>
        <source>送信キューへ追加</source>
        <translation>Add to Send Queue</translation>
    </message>
    <message>
        <source>ジョブを今すぐ送信キューに追加します</source>
        <translation>Adds the job to the Send Queue now</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>ジョブ(&amp;J)</source>
        <translation>&amp;Job</translation>
    </message>
    <message>
        <source>操作(&amp;O)</source>
        <translation>&amp;Operations</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>ツール(&amp;T)</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>すでに起動中です。タスクトレイを確認してください</source>
        <translation>Quorlin is already running. Look for its icon in the system tray.</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>はい(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>いいえ(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
</context>
<context>
    <name>QuorlinMain</name>
    <message>
        <source>送信キューに処理中のジョブアイテムが残っています。<byte value="xd"/>
終了していいですか？</source>
        <translation>Job items are still being processed in the Send Queue.<byte value="xd"/>
Do you want to quit anyway?</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>VersionDialog</name>
    <message>
        <source>バージョン情報</source>
        <translation>About Quorlin</translation>
    </message>
    <message>
        <source>開発元</source>
        <translation>Developer</translation>
    </message>
    <message>
        <source>製品名</source>
        <translation>Product Name</translation>
    </message>
    <message>
        <source>バージョン</source>
        <translation>Version</translation>
    </message>
</context>
</TS>
